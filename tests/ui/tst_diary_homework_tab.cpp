// The diary's homework tab and its dialog against a scripted diary server: the list and its
// role, setting homework (lists first, the dialog's body, the follow-up load and notices),
// deleting at once, and that a late answer of an older request never replaces a newer one.
#include "core/services/ombrel/ui/add_homework_dialog.h"
#include "core/services/ombrel/ui/homework_tab.h"

#include "diary_tab_kit.h"

#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(ZeltoPlugin)

using namespace zelto;
using namespace zelto::ombrel;
using namespace zelto::test;
using namespace zelto::test::diary;

namespace {

// Fixed day the dialog's clock reports, so the default lesson date is known in advance and appears
// as "2024-09-02" in the POST body that addSendsBodyThenReloads compares.
const QDate Today(2024, 9, 2);

// Index i becomes id i + 1, so a list of three shows "Предмет 0" first and id 3 last. Every entry
// has the same lesson date and teacher, which the tab renders as "На 03.09.2024 · Ирина Петровна".
QJsonObject entry(int i)
{
    return {{"id", i + 1},
            {"subject", QStringLiteral("Предмет %1").arg(i)},
            {"lesson_date", "2024-09-03"},
            {"teacher", "Ирина Петровна"},
            {"description", QStringLiteral("Задание %1").arg(i)}};
}

// The tab and the QML page read only these maps to pick the role. The teacher map unlocks the add
// and delete controls; the pupil map hides them and blocks the writes.
const QVariantMap Teacher{{"role", "teacher"}, {"full_name", "Ирина Петровна"}};
const QVariantMap Pupil{{"role", "pupil"}, {"full_name", "Петя"}};

// The first id is deliberately the text "3" and the second the number 8. This checks that the
// dialog reads a text id as a number and still picks the first class by default.
QJsonArray someClasses()
{
    return {QJsonObject{{"id", "3"}, {"name", "5А"}}, QJsonObject{{"id", 8}, {"name", "6Б"}}};
}

// The dialog defaults to the first subject, so an untouched form sends subject_id 11.
QJsonArray someSubjects()
{
    return {QJsonObject{{"id", 11}, {"name", "Алгебра"}},
            QJsonObject{{"id", 12}, {"name", "Физика"}}};
}

// Spins the event loop for up to 8 s until loading() drops. It returns false on a timeout, so
// QVERIFY fails instead of the test hanging.
bool waitLoaded(const DiaryTabController &tab)
{
    return QTest::qWaitFor([&] { return !tab.loading(); }, 8000);
}

// A teacher's tab that has loaded `count` entries.
struct TeacherTab
{
    // Declared before the tab, so the tab, which keeps a pointer to s.api, is destroyed first.
    Server s;
    HomeworkTabController tab;
    // The spies come after the tab because they connect to it on construction. lastSnack and the
    // dialog tests read their recorded arguments.
    QSignalSpy snacks{&tab, &HomeworkTabController::snack};
    QSignalSpy dialogs{&tab, &HomeworkTabController::addDialogRequested};

    // The first list answer is queued before start(), so the tab's initial GET finds it. The user
    // is set before the API and the start, so the role is known when the tab begins.
    explicit TeacherTab(int count = 2)
    {
        s.server.enqueue(route("homework"), ok({{"homework", records(count, entry)}}));
        tab.setUser(Teacher);
        tab.setApi(&s.api);
        tab.start();
    }
    // Returns the first argument of the latest snack signal, or an empty string when none has been
    // emitted yet.
    QString lastSnack() const
    {
        return snacks.isEmpty() ? QString() : snacks.last().first().toString();
    }
};

} // namespace

class TestDiaryHomeworkTab : public QObject
{
    Q_OBJECT

private slots:
    void listsEntriesInOrder();
    void roleDecidesControls();
    void failureAndRetry();
    void lateAnswerDropped();

    void blankDescriptionSendsNothing_data();
    void blankDescriptionSendsNothing();
    void dialogStartsWithFirstEntriesAndToday();
    void dialogKeepsChoices();

    void addSendsBodyThenReloads();
    void addCancelled();
    void addWithoutClassesOrSubjects_data();
    void addWithoutClassesOrSubjects();
    void addFails();

    void deleteAtOnceThenReloads();
    void deleteRefusedKeepsList();
};

void TestDiaryHomeworkTab::listsEntriesInOrder()
{
    TeacherTab t(3);
    // The single queued list answer is consumed here. Its three records keep the server's order in
    // entries().
    QVERIFY(waitLoaded(t.tab));
    const QVariantList entries = t.tab.entries();
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries.at(0).toMap().value("subject").toString(), QStringLiteral("Предмет 0"));
    QCOMPARE(entries.at(2).toMap().value("id").toLongLong(), qint64(3));
    // The due line is built from lesson_date, reformatted as dd.MM.yyyy, and the teacher's name,
    // joined by " · ".
    QCOMPARE(entries.at(1).toMap().value("due").toString(),
             QStringLiteral("На 03.09.2024 · Ирина Петровна"));
    // no class in the request: the server decides
    QCOMPARE(t.s.requestsOf("homework").first().rawQuery, QByteArray("route=homework"));
}

void TestDiaryHomeworkTab::roleDecidesControls()
{
    Server s;
    // always() rather than enqueue, because two pages each make their own list request against the
    // same server.
    s.server.always(route("homework"), ok({{"homework", records(2, entry)}}));
    Page pupil(QStringLiteral("HomeworkTab.qml"), &s.api, Pupil);
    Page teacher(QStringLiteral("HomeworkTab.qml"), &s.api, Teacher);
    QVERIFY(pupil.item && teacher.item);
    QTRY_COMPARE_WITH_TIMEOUT(pupil.shown("homeworkCard").size(), 2, 8000);
    QTRY_COMPARE_WITH_TIMEOUT(teacher.shown("homeworkCard").size(), 2, 8000);
    QCOMPARE(pupil.shown("homeworkDelete").size(), 0);
    QCOMPARE(pupil.shown("addHomeworkButton").size(), 0);
    // One delete button per card, two here, plus a single add button, only on the teacher's page.
    QCOMPARE(teacher.shown("homeworkDelete").size(), 2);
    QCOMPARE(teacher.shown("addHomeworkButton").size(), 1);

    // and a pupil's tab sends no write even when asked to
    pupil.controller<HomeworkTabController>()->deleteHomework(1);
    // addHomework on a pupil's tab must not even fetch classes. Checking the classes requests
    // catches a write attempt that stops before the POST.
    pupil.controller<HomeworkTabController>()->addHomework();
    // Gives any wrongly started request time to reach the server before the counts are read.
    QTest::qWait(50);
    QCOMPARE(s.requestsOf("homework", "DELETE").size(), 0);
    QCOMPARE(s.requestsOf("classes").size(), 0);
}

void TestDiaryHomeworkTab::failureAndRetry()
{
    Server s;
    // An HTML error page with status 500 is not JSON. The error text starts with the non-JSON
    // message that names the status.
    s.server.enqueue(route("homework"), Answer::raw(500, "<html>Internal error</html>"));
    s.server.enqueue(route("homework"), ok({{"homework", QJsonArray()}}));
    Page page(QStringLiteral("HomeworkTab.qml"), &s.api, Pupil);
    auto *tab = page.controller<HomeworkTabController>();
    QVERIFY(tab);
    QVERIFY(waitLoaded(*tab));
    QVERIFY(tab->failed());
    QVERIFY(tab->error().startsWith("Сервер вернул не JSON (HTTP 500)"));
    // While the load has failed, the empty-list placeholder must stay hidden, so a failure never
    // reads as "no homework".
    QTRY_COMPARE_WITH_TIMEOUT(page.shown("homeworkEmpty").size(), 0, 8000);
    // The retry takes the second queued answer, an empty list, so the placeholder shows and no
    // card does.
    tab->reload();
    QVERIFY(waitLoaded(*tab));
    QVERIFY(!tab->failed());
    QTRY_COMPARE_WITH_TIMEOUT(page.shown("homeworkEmpty").size(), 1, 8000);
    QCOMPARE(page.shown("homeworkCard").size(), 0);
}

void TestDiaryHomeworkTab::lateAnswerDropped()
{
    Server s;
    Hold first;
    // The first answer is held back, so its four records arrive only after the newer reload has
    // finished.
    s.server.enqueue(route("homework"), ok({{"homework", records(4, entry)}}).heldBy(first));
    s.server.enqueue(route("homework"), ok({{"homework", records(1, entry)}}));
    HomeworkTabController tab;
    tab.setApi(&s.api);
    tab.start();
    // Waiting until the first request has reached the server guarantees that two requests are in
    // flight when reload() is called.
    QVERIFY(s.server.waitForRequests(1));
    tab.reload();
    QVERIFY(waitLoaded(tab));
    QCOMPARE(tab.entries().size(), 1);
    // The one still pending is the held first request. Its release below must neither replace the
    // single entry nor set loading again.
    QCOMPARE(tab.pendingRequests(), 1);
    first.release();
    QVERIFY(QTest::qWaitFor([&] { return tab.pendingRequests() == 0; }, 8000));
    QCOMPARE(tab.entries().size(), 1);
    QVERIFY(!tab.loading());
}

void TestDiaryHomeworkTab::blankDescriptionSendsNothing_data()
{
    QTest::addColumn<QString>("typed");
    // An empty "sent" means create() must return a null variant.
    QTest::addColumn<QString>("sent"); // empty: nothing
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("blanks only") << "   \n\t "
                                 << "";
    QTest::newRow("trimmed") << "  Упр. 5, стр. 12 \n"
                             << "Упр. 5, стр. 12";
}

// A blank or whitespace-only description makes create() return null, and bodyFrom of that yields
// no body. Otherwise the description is trimmed at both ends, e.g. "  Упр. 5, стр. 12 \n" becomes
// "Упр. 5, стр. 12".
void TestDiaryHomeworkTab::blankDescriptionSendsNothing()
{
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    AddHomeworkDialogController dialog;
    dialog.setClock(clockAt(Today));
    dialog.reset(QJsonArray(someClasses()).toVariantList(),
                 QJsonArray(someSubjects()).toVariantList());
    dialog.setDescription(typed);
    const QVariant body = dialog.create();
    if (sent.isEmpty()) {
        QVERIFY(body.isNull());
        QVERIFY(!AddHomeworkDialogController::bodyFrom(body));
    } else {
        QCOMPARE(body.toMap().value("description").toString(), sent);
        QCOMPARE(AddHomeworkDialogController::bodyFrom(body)->description, sent);
    }
}

void TestDiaryHomeworkTab::dialogStartsWithFirstEntriesAndToday()
{
    AddHomeworkDialogController dialog;
    // A clock at 23:59 checks that the default date is that day's date, 2 Sep, not a shifted one.
    dialog.setClock([] { return QDateTime(QDate(2024, 9, 2), QTime(23, 59)); });
    dialog.reset(QJsonArray(someClasses()).toVariantList(),
                 QJsonArray(someSubjects()).toVariantList());
    QCOMPARE(dialog.classId(), qint64(3)); // the text "3" read as a number
    QCOMPARE(dialog.subjectId(), qint64(11));
    QCOMPARE(dialog.date(), QDate(2024, 9, 2));
    QCOMPARE(dialog.dateButtonLabel(), QStringLiteral("На дату: 02.09.2024"));
    QCOMPARE(dialog.classEntries().at(1).toMap().value("text").toString(), QStringLiteral("6Б"));
    // Fixed bounds given as ISO texts, the range the date picker offers.
    QCOMPARE(dialog.firstDate(), QStringLiteral("2020-01-01"));
    QCOMPARE(dialog.lastDate(), QStringLiteral("2100-01-01"));
    // A description is needed first, because create() returns null while it is blank.
    dialog.setDescription("x");
    QCOMPARE(dialog.create().toMap().value("lesson_date").toString(), QStringLiteral("2024-09-02"));

    // opened again: fresh
    dialog.setClassId(8);
    // reset() discards earlier choices: the class goes back to the first entry, 3, and the
    // description empties.
    dialog.reset(QJsonArray(someClasses()).toVariantList(),
                 QJsonArray(someSubjects()).toVariantList());
    QCOMPARE(dialog.classId(), qint64(3));
    QCOMPARE(dialog.description(), QString());
}

void TestDiaryHomeworkTab::dialogKeepsChoices()
{
    AddHomeworkDialogController dialog;
    dialog.setClock(clockAt(Today));
    dialog.reset(QJsonArray(someClasses()).toVariantList(),
                 QJsonArray(someSubjects()).toVariantList());
    dialog.setClassId(8);
    dialog.setSubjectId(12);
    // The date arrives as ISO text, as from the calendar. isoDate and the button label both follow
    // it.
    dialog.setIsoDate("2025-01-20"); // as the calendar sets it
    QCOMPARE(dialog.isoDate(), QStringLiteral("2025-01-20"));
    QCOMPARE(dialog.dateButtonLabel(), QStringLiteral("На дату: 20.01.2025"));
    dialog.setDescription("Сочинение");
    const std::optional<HomeworkBody> body = AddHomeworkDialogController::bodyFrom(dialog.create());
    QVERIFY(body);
    QCOMPARE(body->classId, qint64(8));
    QCOMPARE(body->subjectId, qint64(12));
    QCOMPARE(body->lessonDate, QDate(2025, 1, 20));
    QCOMPARE(body->description, QStringLiteral("Сочинение"));
    // release() clears the form, as reset does for the description.
    dialog.release();
    QCOMPARE(dialog.description(), QString());
}

void TestDiaryHomeworkTab::addSendsBodyThenReloads()
{
    TeacherTab t;
    // Queued in the order the tab asks: classes, subjects, the POST, then the reload's list.
    t.s.server.enqueue(route("classes"), ok({{"classes", someClasses()}}));
    t.s.server.enqueue(route("subjects"), ok({{"subjects", someSubjects()}}));
    t.s.server.enqueue(route("homework", "POST"), ok({{"id", 77}}));
    t.s.server.enqueue(route("homework"), ok({{"homework", records(3, entry)}}));
    QVERIFY(waitLoaded(t.tab));

    t.tab.addHomework();
    // adding() turns true at once, before the lists have arrived.
    QVERIFY(t.tab.adding());
    QVERIFY(t.dialogs.wait(8000));
    // The signal carries the class list and the subject list, two entries each, for the dialog's
    // choices.
    QCOMPARE(t.dialogs.first().at(0).toList().size(), 2);
    QCOMPARE(t.dialogs.first().at(1).toList().size(), 2);
    // classes first, then subjects
    const QList<RecordedRequest> all = t.s.server.requests();
    // The last two requests prove the lists are fetched one after the other, classes before
    // subjects.
    QCOMPARE(all.at(all.size() - 2).queryValue("route"), std::optional<QString>("classes"));
    QCOMPARE(all.last().queryValue("route"), std::optional<QString>("subjects"));

    AddHomeworkDialogController dialog;
    dialog.setClock(clockAt(Today));
    dialog.reset(t.dialogs.first().at(0).toList(), t.dialogs.first().at(1).toList());
    dialog.setDescription("  Прочитать главу 4  ");
    // The dialog's defaults from the lists: class 3 read from text, subject 11, today's date. The
    // description is sent trimmed, as the exact body below shows.
    t.tab.addDialogClosed(dialog.create());

    QVERIFY(QTest::qWaitFor([&] { return t.snacks.size() == 1; }, 8000));
    QCOMPARE(t.lastSnack(), QStringLiteral("Домашнее задание добавлено."));
    const QList<RecordedRequest> posts = t.s.requestsOf("homework", "POST");
    QCOMPARE(posts.size(), 1);
    QCOMPARE(
        posts.first().body,
        QByteArray(
            R"({"class_id":3,"subject_id":11,"lesson_date":"2024-09-02","description":"Прочитать главу 4"})"));
    // then the list again, which now shows
    QVERIFY(QTest::qWaitFor([&] { return t.tab.entries().size() == 3; }, 8000));
    // Two list loads, the first and the one after the POST. adding() stays on until that reload.
    QCOMPARE(t.s.requestsOf("homework").size(), 2);
    QVERIFY(!t.tab.adding());
}

void TestDiaryHomeworkTab::addCancelled()
{
    TeacherTab t;
    // always(), since the dialog is opened twice and each opening fetches both lists.
    t.s.server.always(route("classes"), ok({{"classes", someClasses()}}));
    t.s.server.always(route("subjects"), ok({{"subjects", someSubjects()}}));
    QVERIFY(waitLoaded(t.tab));
    t.tab.addHomework();
    QVERIFY(t.dialogs.wait(8000));
    // A null variant is the dialog's cancel. It ends adding without a POST, a reload or a snack.
    t.tab.addDialogClosed(QVariant()); // "Отмена"
    QVERIFY(QTest::qWaitFor([&] { return !t.tab.adding(); }));
    QTest::qWait(50);
    QCOMPARE(t.s.requestsOf("homework", "POST").size(), 0);
    QCOMPARE(t.s.requestsOf("homework").size(), 1);
    QCOMPARE(t.snacks.size(), 0);

    // a second try works again
    t.tab.addHomework();
    // After a cancel, addHomework can run again and requests the dialog a second time.
    QVERIFY(t.dialogs.wait(8000));
    QCOMPARE(t.dialogs.size(), 2);
    // Closed again so the tab is not left in adding at the end of the test.
    t.tab.addDialogClosed(QVariant());
}

void TestDiaryHomeworkTab::addWithoutClassesOrSubjects_data()
{
    QTest::addColumn<QJsonArray>("classes");
    QTest::addColumn<QJsonArray>("subjects");
    // Either list being empty is enough to stop before the dialog.
    QTest::newRow("no subjects") << someClasses() << QJsonArray();
    QTest::newRow("no classes") << QJsonArray() << someSubjects();
}

void TestDiaryHomeworkTab::addWithoutClassesOrSubjects()
{
    QFETCH(QJsonArray, classes);
    QFETCH(QJsonArray, subjects);
    TeacherTab t;
    t.s.server.enqueue(route("classes"), ok({{"classes", classes}}));
    t.s.server.enqueue(route("subjects"), ok({{"subjects", subjects}}));
    QVERIFY(waitLoaded(t.tab));
    t.tab.addHomework();
    QVERIFY(t.snacks.wait(8000));
    // Instead of an empty dialog, the tab emits this snack and leaves adding.
    QCOMPARE(t.lastSnack(), QStringLiteral("Добавьте классы и предметы в базе данных."));
    QCOMPARE(t.dialogs.size(), 0);
    QVERIFY(!t.tab.adding());
}

void TestDiaryHomeworkTab::addFails()
{
    TeacherTab t;
    t.s.server.enqueue(route("classes"), ok({{"classes", someClasses()}}));
    t.s.server.enqueue(route("subjects"), ok({{"subjects", someSubjects()}}));
    t.s.server.enqueue(route("homework", "POST"), refused("Класс не найден", 404));
    QVERIFY(waitLoaded(t.tab));
    t.tab.addHomework();
    QVERIFY(t.dialogs.wait(8000));
    // A hand-built map in the same shape create() returns, so the tab's path is tested without a
    // dialog controller.
    t.tab.addDialogClosed(QVariantMap{
        {"class_id", 3}, {"subject_id", 11}, {"lesson_date", "2024-09-02"}, {"description", "x"}});
    QVERIFY(t.snacks.wait(8000));
    // The server's refusal text reaches the snack unchanged.
    QCOMPARE(t.lastSnack(), QStringLiteral("Класс не найден"));
    QVERIFY(!t.tab.adding());
    // After a failed POST only the first list load exists, and the two loaded entries remain.
    QCOMPARE(t.tab.entries().size(), 2); // the list stays, no reload
    QCOMPARE(t.s.requestsOf("homework").size(), 1);
}

void TestDiaryHomeworkTab::deleteAtOnceThenReloads()
{
    TeacherTab t(2);
    t.s.server.enqueue(route("homework", "DELETE"), ok());
    t.s.server.enqueue(route("homework"), ok({{"homework", records(1, entry)}}));
    QVERIFY(waitLoaded(t.tab));
    // The delete starts straight away, with no confirmation step between the call and the request.
    t.tab.deleteHomework(2);
    // at once: the request is on its way without any question
    QVERIFY(t.s.server.waitForRequests(2));
    // Index 1 is the request after the initial list load. The id travels in the query, and there
    // is no body.
    const RecordedRequest del = t.s.server.request(1);
    QCOMPARE(del.method, QByteArray("DELETE"));
    QCOMPARE(del.rawQuery, QByteArray("route=homework&id=2"));
    QVERIFY(del.body.isEmpty());
    QVERIFY(t.snacks.wait(8000));
    QCOMPARE(t.lastSnack(), QStringLiteral("Домашнее задание удалено."));
    // the follow-up: the list again
    QVERIFY(t.s.server.waitForRequests(3));
    // Only after the delete succeeds does a plain GET of the list follow, as request index 2. Its
    // single record then replaces the two.
    const RecordedRequest follow = t.s.server.request(2);
    QCOMPARE(follow.method, QByteArray("GET"));
    QCOMPARE(follow.rawQuery, QByteArray("route=homework"));
    QVERIFY(QTest::qWaitFor([&] { return t.tab.entries().size() == 1; }, 8000));
}

void TestDiaryHomeworkTab::deleteRefusedKeepsList()
{
    TeacherTab t(2);
    // A 403 on a write is answered with the server's text as a snack.
    t.s.server.enqueue(route("homework", "DELETE"), refused("Нет прав", 403));
    QVERIFY(waitLoaded(t.tab));
    t.tab.deleteHomework(1);
    QVERIFY(t.snacks.wait(8000));
    QCOMPARE(t.lastSnack(), QStringLiteral("Нет прав"));
    QTest::qWait(50);
    // After the refused delete there is no list reload, the two entries stay, and the tab is not
    // marked failed.
    QCOMPARE(t.s.requestsOf("homework").size(), 1); // no reload
    QCOMPARE(t.tab.entries().size(), 2);
    QVERIFY(!t.tab.failed());
    // The stored token still reads "tok", so a refused write does not end the session.
    QCOMPARE(t.s.store.value("school_diary_api_token"), std::optional<QString>("tok"));
}

// The moc include below is required because the Q_OBJECT test class is defined in this .cpp.
QTEST_MAIN(TestDiaryHomeworkTab)
#include "tst_diary_homework_tab.moc"
