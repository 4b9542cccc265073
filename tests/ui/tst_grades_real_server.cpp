// The grades tab and the administration pages against the real zelto-server with its demo
// school: the teacher picks a pupil, adds a grade that the pupil's own tab then shows, and
// deletes it again; a class is created with a trimmed name, a pupil is created, edited and
// deleted.
#include "core/services/ombrel/diary_readers.h"
#include "core/services/ombrel/ui/admin_pages.h"
#include "core/services/ombrel/ui/grades_tab.h"
#include "support/fake_secure_store.h"
#include "support/server_process.h"

#include <QSignalSpy>
#include <QTest>

using namespace zelto;
using namespace zelto::ombrel;
using namespace zelto::test;

namespace {

// qWaitFor keeps processing events until the condition holds or the time runs out; every wait in
// this file gets 20 s unless it passes its own.
bool spinUntil(const std::function<bool()> &condition, int timeoutMs = 20000)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

// One signed-in diary client with its own store.
struct Account
{
    // Each account has its own store, handed to its client, so the two signed-in users here never
    // share one.
    FakeSecureStore store;
    // The endpoint comes from the started server's host, and the server's SSL setup lets the
    // client reach it.
    DiaryApi api;
    // Filled by signIn from the login answer; it stays empty when login throws.
    QJsonObject user;

    explicit Account(const ServerProcess &server)
        : api(DiaryApi::endpointFor(server.host()), server.sslConfiguration(), &store)
    {}

    bool signIn(const QString &login, const QString &password)
    {
        bool done = false;
        // The lambda captures nothing and takes its inputs as parameters, so copies live in the
        // coroutine frame and stay valid after the temporary lambda is gone. Every exception is
        // swallowed, and the flag is set on both paths, so a failed login ends the wait instead of
        // running it to its timeout.
        auto run = [](Account *self, QString l, QString p, bool *flag) -> QCoro::Task<> {
            try {
                QCoro::Task<QJsonObject> request = self->api.login(l, p);
                self->user = co_await std::move(request);
            } catch (...) {
            }
            *flag = true;
        };
        run(this, login, password, &done);
        // True only when the coroutine finished in time and the login answer put a user in place.
        return spinUntil([&] { return done; }) && !user.isEmpty();
    }
};

// The lesson marks with their dates on the card of a subject, as "mark@date".
QStringList chipsOf(const GradesTabController &tab, const QString &subject)
{
    QStringList chips;
    for (const QVariant &group : tab.groups()) {
        if (group.toMap().value("subject").toString() != subject)
            continue;
        for (const QVariant &chip : group.toMap().value("lessons").toList())
            chips.append(chip.toMap().value("mark").toString() + '@' +
                         chip.toMap().value("date").toString());
    }
    return chips;
}

// The id of the first chip on that date in the subject's cards, or 0 when none matches; the caller
// checks for a positive id.
qint64 chipId(const GradesTabController &tab, const QString &subject, const QString &date)
{
    for (const QVariant &group : tab.groups()) {
        if (group.toMap().value("subject").toString() != subject)
            continue;
        for (const QVariant &chip : group.toMap().value("lessons").toList()) {
            if (chip.toMap().value("date").toString() == date)
                return chip.toMap().value("id").toLongLong();
        }
    }
    return 0;
}

} // namespace

// Each test starts its own server process with the demo data, so nothing one test adds or deletes
// is seen by another.
class TestGradesRealServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Without a built server binary the whole class is skipped rather than failed.
        if (ServerProcess::binary().isEmpty())
            QSKIP("zelto-server is not built");
    }

    void teacherGradesAPupil()
    {
        ServerProcess server(ServerProcess::Options{{QStringLiteral("--seed-demo")}});
        // A start failure reports the server's own error text.
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        Account teacher(server);
        Account pupil(server);
        QVERIFY(teacher.signIn(QStringLiteral("teacher"), QStringLiteral("teacher-demo-1")));
        QVERIFY(pupil.signIn(QStringLiteral("petya"), QStringLiteral("petya-demo-1")));

        // The pupil's tab loads the pupil's own grades without any choice, so its card count
        // serves as the reference for the teacher's view below.
        GradesTabController pupilTab;
        pupilTab.setUser(pupil.user.toVariantMap());
        pupilTab.setApi(&pupil.api);
        pupilTab.start();
        QVERIFY(spinUntil([&] { return pupilTab.status() == GradesTabController::Loaded; }));
        QVERIFY(!pupilTab.groups().isEmpty());

        GradesTabController tab;
        tab.setUser(teacher.user.toVariantMap());
        tab.setApi(&teacher.api);
        tab.start();
        // The spy is attached before pickStudent, so the signal cannot be emitted unseen.
        QSignalSpy sheet(&tab, &GradesTabController::studentSheetRequested);
        tab.pickStudent();
        QVERIFY(spinUntil([&] { return sheet.size() == 1; }));
        QVariantMap petya;
        // The sheet's first argument lists entries, each carrying the pupil's record under
        // "student"; the demo pupil is found by login.
        for (const QVariant &entry : sheet.at(0).at(0).toList()) {
            if (entry.toMap().value("student").toMap().value("login") == QStringLiteral("petya"))
                petya = entry.toMap().value("student").toMap();
        }
        QVERIFY(!petya.isEmpty());
        tab.chooseStudent(petya);
        QVERIFY(spinUntil([&] { return tab.status() == GradesTabController::Loaded; }));
        // After the teacher chooses the pupil, the teacher's tab shows as many subject cards as
        // the pupil's own tab.
        QCOMPARE(tab.groups().size(), pupilTab.groups().size());

        QSignalSpy dialogAsked(&tab, &GradesTabController::gradeDialogRequested);
        tab.addGrade();
        QVERIFY(spinUntil([&] { return dialogAsked.size() == 1; }));
        AddGradeDialogController dialog;
        // The dialog is filled from the request's two arguments, the pupil and the subject list.
        dialog.setPupil(dialogAsked.at(0).at(0).toMap());
        dialog.setSubjects(dialogAsked.at(0).at(1).toList());
        // The first subject's text is later used as the card name to find the new chip in both
        // tabs.
        const QString subject = dialog.subjectEntries().at(0).toMap().value("text").toString();
        dialog.setMark(QStringLiteral("2"));
        dialog.setDate(QStringLiteral("2021-02-03"));
        QSignalSpy snack(&tab, &GradesTabController::snack);
        tab.saveGrade(dialog.body());
        QVERIFY(spinUntil([&] { return snack.size() == 1; }));
        QCOMPARE(snack.at(0).at(0).toString(), QStringLiteral("Оценка добавлена."));
        // After the notice the tab reloads; the chip is looked for only once that load has
        // finished.
        QVERIFY(spinUntil([&] { return tab.status() == GradesTabController::Loaded; }));
        QVERIFY(chipsOf(tab, subject).contains(QStringLiteral("2@03.02.2021")));

        // The pupil's tab sees the grade only after its own reload, so the grade was stored on the
        // server and not just shown locally.
        pupilTab.reload();
        QVERIFY(spinUntil([&] { return pupilTab.status() == GradesTabController::Loaded; }));
        QVERIFY(chipsOf(pupilTab, subject).contains(QStringLiteral("2@03.02.2021")));

        // The chip's id, found by its date, is what deleteGrade sends.
        const qint64 id = chipId(tab, subject, QStringLiteral("03.02.2021"));
        QVERIFY(id > 0);
        tab.deleteGrade(id);
        QVERIFY(spinUntil([&] { return snack.size() == 2; }));
        QCOMPARE(snack.at(1).at(0).toString(), QStringLiteral("Оценка удалена."));
        pupilTab.reload();
        QVERIFY(spinUntil([&] { return pupilTab.status() == GradesTabController::Loaded; }));
        // After the delete and a fresh load the pupil no longer sees the grade.
        QVERIFY(!chipsOf(pupilTab, subject).contains(QStringLiteral("2@03.02.2021")));
    }

    void teacherManagesTheSchool()
    {
        ServerProcess server(ServerProcess::Options{{QStringLiteral("--seed-demo")}});
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        Account teacher(server);
        QVERIFY(teacher.signIn(QStringLiteral("teacher"), QStringLiteral("teacher-demo-1")));

        AdminPageController classes;
        classes.setKind(AdminPageController::Classes);
        classes.setApi(&teacher.api);
        classes.start();
        QVERIFY(spinUntil([&] { return classes.status() == AdminPageController::Loaded; }));
        const int before = int(classes.rows().size());
        // The name is sent with spaces around it; the row found below has the title "9Г", so the
        // spaces were trimmed.
        classes.submitName(QStringLiteral("  9Г  "));
        // Waiting for exactly one more row than before proves a single class was added.
        QVERIFY(spinUntil([&] { return classes.rows().size() == before + 1; }));
        qint64 created = 0;
        for (const QVariant &row : classes.rows()) {
            if (row.toMap().value("title") == QStringLiteral("9Г")) {
                created = row.toMap().value("id").toLongLong();
                QCOMPARE(row.toMap().value("subtitle").toString(), QStringLiteral("0 учеников"));
            }
        }
        QVERIFY(created > 0);

        AdminPageController students;
        students.setKind(AdminPageController::Students);
        students.setApi(&teacher.api);
        students.start();
        QVERIFY(spinUntil([&] { return students.status() == AdminPageController::Loaded; }));
        QSignalSpy snack(&students, &AdminPageController::snack);
        StudentDialogController dialog;
        // Spaces around the login are trimmed too: the record is found below under "new-pupil".
        dialog.setLogin(QStringLiteral(" new-pupil "));
        dialog.setFullName(QStringLiteral("Новый Ученик"));
        dialog.setPassword(QStringLiteral("new-pupil-pw-1"));
        dialog.setClassId(created);
        // An invalid second argument creates a pupil; passing the existing record, as below, edits
        // it.
        students.submitStudent(dialog.body(), QVariant());
        QVERIFY(spinUntil([&] { return snack.size() == 1; }));
        QCOMPARE(snack.at(0).at(0).toString(), QStringLiteral("Ученик добавлен."));
        QVERIFY(spinUntil([&] { return students.status() == AdminPageController::Loaded; }));
        QVariantMap record;
        for (const QVariant &row : students.rows()) {
            if (row.toMap().value("record").toMap().value("login") == QStringLiteral("new-pupil"))
                record = row.toMap().value("record").toMap();
        }
        // The new pupil is placed in the class just created.
        QCOMPARE(record.value("class_name").toString(), QStringLiteral("9Г"));

        StudentDialogController edit;
        edit.setStudent(record);
        edit.setFullName(QStringLiteral("Переименованный Ученик"));
        students.submitStudent(edit.body(), record);
        QVERIFY(spinUntil([&] { return snack.size() == 2; }));
        QCOMPARE(snack.at(1).at(0).toString(), QStringLiteral("Сохранено."));
        // A fresh account signs in with the password given at creation, so the edit kept that
        // password, and the name it reads back is the new one.
        Account renamed(server);
        QVERIFY(renamed.signIn(QStringLiteral("new-pupil"), QStringLiteral("new-pupil-pw-1")));
        QCOMPARE(renamed.user.value("full_name").toString(), QStringLiteral("Переименованный Ученик"));

        students.remove(toInt(QJsonValue::fromVariant(record.value("id"))));
        // The third notice confirms the delete, coming after the create and save notices.
        QVERIFY(spinUntil([&] { return snack.size() == 3; }));
        QCOMPARE(snack.at(2).at(0).toString(), QStringLiteral("Ученик удалён."));
        classes.remove(created);
        // Deleting the class brings the row count back to what it was before the test.
        QVERIFY(spinUntil([&] { return classes.rows().size() == before; }));
    }
};

QTEST_MAIN(TestGradesRealServer)
#include "tst_grades_real_server.moc"
