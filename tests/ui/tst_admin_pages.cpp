// The teacher's administration pages and the pupil dialog against a scripted diary server: the
// rows of each list, the newest list request winning, creating with trimmed names, deleting at
// once with the follow-up list request, and the pupil bodies for creating and editing.
#include "core/services/ombrel/ui/admin_pages.h"
#include "diary_pages_kit.h"

#include <QSignalSpy>

using namespace zelto;
using namespace zelto::ombrel;
using namespace zelto::test;

namespace {

// Maps a page kind to the diary route it lists. Students breaks out to the final return, so that
// return also covers any value the switch does not name.
QString routeOf(AdminPageController::Kind kind)
{
    switch (kind) {
    case AdminPageController::Classes:
        return QStringLiteral("classes");
    case AdminPageController::Subjects:
        return QStringLiteral("subjects");
    case AdminPageController::Students:
        break;
    }
    return QStringLiteral("students");
}

// Makes a fresh controller for each call. The tests expect a list request to follow these two
// setters without any further call, as pageRequestsItsList counts one request per opened page.
std::unique_ptr<AdminPageController> pageOf(DiaryPagesFixture &f, AdminPageController::Kind kind)
{
    auto page = std::make_unique<AdminPageController>();
    page->setKind(kind);
    page->setApi(&f.api);
    return page;
}

// Text that is not a JSON object gives an empty object.
QJsonObject parse(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

} // namespace

class TestAdminPages : public QObject
{
    Q_OBJECT

private slots:
    void rows_data();
    void rows();
    void pageRequestsItsList_data();
    void pageRequestsItsList();
    void listStates();
    void newestRequestWins();

    void createByName_data();
    void createByName();
    void createFailureShowsNotice();
    void deleteAtOnce_data();
    void deleteAtOnce();
    void deleteFailureKeepsList();

    void studentDialogTexts();
    void studentDialogBodies_data();
    void studentDialogBodies();
    void addStudentAsksWithClasses();
    void addStudentSendsBody();
    void editStudentSendsNoLogin();
    void dialogClassesFailure();
    void closedPageDropsLateResults();
};

// Each row gives one record and the title, subtitle, initial and id expected for it. Ids and
// counts may arrive as strings: "4" reads as 4 and "1" reads as 1. A missing student_count reads
// as 0, and the word "учеников" does not change with the number. Only pupils get an initial.
void TestAdminPages::rows_data()
{
    QTest::addColumn<AdminPageController::Kind>("kind");
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("subtitle");
    QTest::addColumn<QString>("initial");
    QTest::addColumn<qint64>("id");

    QTest::newRow("class") << AdminPageController::Classes
                           << QByteArray(R"({"id":"4","name":"5А","student_count":12})") << "5А"
                           << "12 учеников" << "" << qint64(4);
    QTest::newRow("class without student_count")
        << AdminPageController::Classes << QByteArray(R"({"id":4,"name":"6Б"})") << "6Б"
        << "0 учеников" << "" << qint64(4);
    QTest::newRow("class with one pupil") << AdminPageController::Classes
                                          << QByteArray(R"({"id":4,"name":"7В","student_count":"1"})")
                                          << "7В" << "1 учеников" << "" << qint64(4);
    QTest::newRow("subject") << AdminPageController::Subjects
                             << QByteArray(R"({"id":2,"name":"Физика"})") << "Физика" << "" << "" << qint64(2);
    // A pupil's subtitle is the login and the class name joined by " · ", and the initial is the
    // first letter of the full name.
    QTest::newRow("pupil") << AdminPageController::Students
                           << QByteArray(R"({"id":9,"full_name":"Петя Иванов","login":"petya",)"
                                         R"("class_id":4,"class_name":"5А"})")
                           << "Петя Иванов" << "petya · 5А" << "П" << qint64(9);
    QTest::newRow("pupil without a class") << AdminPageController::Students
                                           << QByteArray(R"({"id":9,"full_name":"Вася","login":"vasya"})")
                                           << "Вася" << "vasya · —" << "В" << qint64(9);
    // An empty class_name is shown as "—", just like a missing one, and an empty name gives "?" as
    // the initial.
    QTest::newRow("pupil without a name") << AdminPageController::Students
                                          << QByteArray(R"({"id":9,"full_name":"","login":"x","class_name":""})")
                                          << "" << "x · —" << "?" << qint64(9);
}

void TestAdminPages::rows()
{
    QFETCH(AdminPageController::Kind, kind);
    QFETCH(QByteArray, record);
    // rowsFor is static, so rows are checked without a page or a server.
    const QVariantList rows = AdminPageController::rowsFor(kind, {parse(record.constData())});
    QCOMPARE(rows.size(), 1);
    const QVariantMap row = rows.at(0).toMap();
    QTEST(row.value("id").toLongLong(), "id");
    // Each row carries its source record unchanged under "record", next to the derived fields.
    QCOMPARE(row.value("record").toMap(), parse(record.constData()).toVariantMap());
    QTEST(row.value("title").toString(), "title");
    QTEST(row.value("subtitle").toString(), "subtitle");
    QTEST(row.value("initial").toString(), "initial");
}

void TestAdminPages::pageRequestsItsList_data()
{
    QTest::addColumn<AdminPageController::Kind>("kind");
    QTest::newRow("classes") << AdminPageController::Classes;
    QTest::newRow("subjects") << AdminPageController::Subjects;
    QTest::newRow("pupils of every class") << AdminPageController::Students;
}

void TestAdminPages::pageRequestsItsList()
{
    QFETCH(AdminPageController::Kind, kind);
    DiaryPagesFixture f;
    const QString route = routeOf(kind);
    // The answer's list key is the route name, for example {"classes":[...]}. `always` serves
    // every opening of the page.
    f.server.always(DiaryPagesFixture::route("GET", route),
                    Answer::raw(200, QStringLiteral(R"({"%1":[{"id":1,"name":"А"},{"id":2,"name":"Б"}]})")
                                         .arg(route).toUtf8()));
    // opening a page twice requests its list twice
    for (int opened = 1; opened <= 2; ++opened) {
        auto page = pageOf(f, kind);
        QVERIFY(spinUntil([&] { return page->status() == AdminPageController::Loaded; }));
        QCOMPARE(page->rows().size(), 2);
        // The server's count is cumulative: the second page's request is the second one seen.
        QCOMPARE(f.server.requestCount(), opened);
        // The query holds only the route. For pupils this means no class filter, so pupils of
        // every class are listed.
        QCOMPARE(f.server.lastRequest().rawQuery, ("route=" + route).toUtf8());
    }
}

void TestAdminPages::listStates()
{
    DiaryPagesFixture f;
    // A 403 with an "error" text makes the page Failed with that text as its error.
    f.answer("GET", "subjects", R"({"ok":false,"error":"Нет прав"})", 403);
    auto page = pageOf(f, AdminPageController::Subjects);
    QVERIFY(spinUntil([&] { return page->status() == AdminPageController::Failed; }));
    QCOMPARE(page->error(), QStringLiteral("Нет прав"));
    // Queued before the retry so that the retry has an answer to take.
    f.answer("GET", "subjects", R"({"ok":true})");
    page->reload(); // the retry button
    // The status turns to Loading as soon as reload is called, before the event loop runs.
    QCOMPARE(page->status(), AdminPageController::Loading);
    QVERIFY(spinUntil([&] { return page->status() == AdminPageController::Loaded; }));
    // An "ok" answer without a list key loads as an empty list, not as a failure.
    QVERIFY(page->rows().isEmpty());
}

void TestAdminPages::newestRequestWins()
{
    DiaryPagesFixture f;
    Hold hold;
    // The first list request is held by `hold`, and the reload takes the second queued answer.
    f.server.enqueue(DiaryPagesFixture::route("GET", "classes"),
                     DiaryPagesFixture::json(R"({"classes":[{"id":1,"name":"Старый"}]})").heldBy(hold));
    f.answer("GET", "classes", R"({"classes":[{"id":2,"name":"Новый"},{"id":3,"name":"Ещё"}]})");
    auto page = pageOf(f, AdminPageController::Classes);
    // Waiting until the held request reaches the server ensures that the reload is the second
    // request and gets the "Новый" answer.
    QVERIFY(spinUntil([&] { return hold.waiting() == 1; }));
    page->reload();
    QVERIFY(spinUntil([&] { return page->status() == AdminPageController::Loaded; }));
    QCOMPARE(page->rows().size(), 2);

    // Both spies are made only after the new list has loaded, so they count just the late old
    // reply.
    QSignalSpy shown(page.get(), &AdminPageController::shownChanged);
    const auto finished = finishedReplies(f.api);
    hold.release();
    // Waiting until the client has read the released reply, and then a further 20 ms, lets any
    // handling of it run before the checks. The late "Старый" list must neither emit shownChanged
    // nor replace the rows.
    QVERIFY(spinUntil([&] { return finished->size() == 1; }));
    QTest::qWait(20);
    QCOMPARE(shown.size(), 0);
    QCOMPARE(page->rows().size(), 2);
    QCOMPARE(page->rows().at(0).toMap().value("title").toString(), QStringLiteral("Новый"));
}

void TestAdminPages::createByName_data()
{
    QTest::addColumn<AdminPageController::Kind>("kind");
    QTest::addColumn<QString>("typed");
    // In the rows, names are trimmed of spaces and tabs, and a name that is empty after trimming
    // sends nothing.
    QTest::addColumn<QByteArray>("sent"); // empty: nothing is sent

    QTest::newRow("class, trimmed") << AdminPageController::Classes << "  7Б " << QByteArray(R"({"name":"7Б"})");
    QTest::newRow("class, empty") << AdminPageController::Classes << "" << QByteArray();
    QTest::newRow("class, blanks") << AdminPageController::Classes << " \t " << QByteArray();
    QTest::newRow("subject, trimmed") << AdminPageController::Subjects << " Химия"
                                      << QByteArray(R"({"name":"Химия"})");
    QTest::newRow("subject, empty") << AdminPageController::Subjects << "" << QByteArray();
}

void TestAdminPages::createByName()
{
    QFETCH(AdminPageController::Kind, kind);
    QFETCH(QString, typed);
    QFETCH(QByteArray, sent);
    DiaryPagesFixture f;
    const QString route = routeOf(kind);
    // The list is always answered, because a successful create reloads it. The POST is answered
    // once with a new id.
    f.server.always(DiaryPagesFixture::route("GET", route), DiaryPagesFixture::json(R"({"ok":true})"));
    f.answer("POST", route, R"({"ok":true,"id":5})");
    auto page = pageOf(f, kind);
    QVERIFY(spinUntil([&] { return page->status() == AdminPageController::Loaded; }));
    QSignalSpy nameDialog(page.get(), &AdminPageController::nameDialogRequested);
    page->add();
    // add() asks for the name dialog at once, without a request, which is why this is checked
    // without waiting.
    QCOMPARE(nameDialog.size(), 1);

    QSignalSpy snack(page.get(), &AdminPageController::snack);
    page->submitName(typed);
    // Nothing should be sent. After 100 ms the only request is still the first list, and the page
    // stays Loaded.
    if (sent.isEmpty()) {
        QTest::qWait(100);
        QCOMPARE(f.server.requestCount(), 1);
        QCOMPARE(page->status(), AdminPageController::Loaded);
    } else {
        // A successful create reloads the list. The second request being the POST proves the
        // order: list, post, list.
        QVERIFY(spinUntil([&] { return f.sent("GET", route).size() == 2; }));
        const QList<RecordedRequest> posts = f.sent("POST", route);
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts.at(0).body, sent);
        QCOMPARE(f.server.request(1).method, QByteArray("POST")); // the list came after
    }
    // Classes and subjects report a successful create with no snack message.
    QCOMPARE(snack.size(), 0); // a success shows no message
}

void TestAdminPages::createFailureShowsNotice()
{
    DiaryPagesFixture f;
    f.answer("GET", "classes", R"({"classes":[{"id":1,"name":"5А"}]})");
    // A 409 with an "error" text must reach the user as a snack. submitName works here without
    // add() being called first.
    f.answer("POST", "classes", R"({"ok":false,"error":"Такой класс уже есть"})", 409);
    auto page = pageOf(f, AdminPageController::Classes);
    QVERIFY(spinUntil([&] { return page->status() == AdminPageController::Loaded; }));
    QSignalSpy snack(page.get(), &AdminPageController::snack);
    page->submitName(QStringLiteral("5А"));
    QVERIFY(spinUntil([&] { return snack.size() == 1; }));
    QCOMPARE(snack.at(0).at(0).toString(), QStringLiteral("Такой класс уже есть"));
    // A failed create does not reload the list, and the loaded rows stay.
    QCOMPARE(f.sent("GET", "classes").size(), 1);
    QCOMPARE(page->rows().size(), 1);
}

void TestAdminPages::deleteAtOnce_data()
{
    QTest::addColumn<AdminPageController::Kind>("kind");
    QTest::addColumn<QString>("notice");
    // Only deleting a pupil shows a message.
    QTest::newRow("class: no message") << AdminPageController::Classes << "";
    QTest::newRow("subject: no message") << AdminPageController::Subjects << "";
    QTest::newRow("pupil") << AdminPageController::Students << "Ученик удалён.";
}

void TestAdminPages::deleteAtOnce()
{
    QFETCH(AdminPageController::Kind, kind);
    QFETCH(QString, notice);
    DiaryPagesFixture f;
    const QString route = routeOf(kind);
    f.server.always(DiaryPagesFixture::route("GET", route), DiaryPagesFixture::json(R"({"ok":true})"));
    f.answer("DELETE", route, R"({"ok":true})");
    auto page = pageOf(f, kind);
    QVERIFY(spinUntil([&] { return page->status() == AdminPageController::Loaded; }));
    QSignalSpy snack(page.get(), &AdminPageController::snack);
    // remove sends the DELETE at once, with no confirmation step. The id goes in the query after
    // the route, for example "route=classes&id=12".
    page->remove(12);
    QVERIFY(spinUntil([&] { return f.sent("GET", route).size() == 2; }));
    const QList<RecordedRequest> deletes = f.sent("DELETE", route);
    QCOMPARE(deletes.size(), 1);
    QCOMPARE(deletes.at(0).rawQuery, ("route=" + route + "&id=12").toUtf8());
    // The second request being the DELETE proves the order: list, delete, list.
    QCOMPARE(f.server.request(1).method, QByteArray("DELETE"));
    if (notice.isEmpty()) {
        QCOMPARE(snack.size(), 0);
    } else {
        QVERIFY(spinUntil([&] { return snack.size() == 1; }));
        QCOMPARE(snack.at(0).at(0).toString(), notice);
    }
}

void TestAdminPages::deleteFailureKeepsList()
{
    DiaryPagesFixture f;
    f.answer("GET", "students", R"({"students":[{"id":12,"full_name":"Петя"}]})");
    // The error body has no "ok" field, yet its "error" text is still shown.
    f.answer("DELETE", "students", R"({"error":"Ученик не найден"})", 404);
    auto page = pageOf(f, AdminPageController::Students);
    QVERIFY(spinUntil([&] { return page->status() == AdminPageController::Loaded; }));
    QSignalSpy snack(page.get(), &AdminPageController::snack);
    page->remove(12);
    QVERIFY(spinUntil([&] { return snack.size() == 1; }));
    QCOMPARE(snack.at(0).at(0).toString(), QStringLiteral("Ученик не найден"));
    // A failed delete does not reload the list, and the row stays.
    QCOMPARE(f.sent("GET", "students").size(), 1);
    QCOMPARE(page->rows().size(), 1);
}

void TestAdminPages::studentDialogTexts()
{
    // A new dialog is in creating mode with its creating texts.
    StudentDialogController dialog;
    QVERIFY(!dialog.editing());
    QCOMPARE(dialog.iconName(), QStringLiteral("person-add"));
    QCOMPARE(dialog.title(), QStringLiteral("Новый ученик"));
    QCOMPARE(dialog.message(), QStringLiteral("Заполни данные для создания аккаунта."));
    QCOMPARE(dialog.passwordLabel(), QStringLiteral("Пароль"));
    QCOMPARE(dialog.confirmLabel(), QStringLiteral("Создать"));

    // Class entries map "id" to "value" and "name" to "text". The string id "4" becomes the number
    // 4, and the numeric name 6 becomes the text "6".
    dialog.setClasses({QVariantMap{{"id", "4"}, {"name", "5А"}}, QVariantMap{{"id", 5}, {"name", 6}}});
    const QVariantList entries = dialog.classEntries();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0).toMap().value("value").toLongLong(), 4);
    QCOMPARE(entries.at(1).toMap().value("text").toString(), QStringLiteral("6"));

    // setStudent switches to editing mode and fills the fields. The string class_id "4" becomes
    // qint64 4, and the password starts empty.
    dialog.setStudent(QVariantMap{{"id", 9}, {"login", "petya"}, {"full_name", "Петя"}, {"class_id", "4"}});
    QVERIFY(dialog.editing());
    QCOMPARE(dialog.iconName(), QStringLiteral("edit"));
    QCOMPARE(dialog.title(), QStringLiteral("Редактирование ученика"));
    QCOMPARE(dialog.message(), QStringLiteral("Обнови данные ученика. Пустой пароль — не менять."));
    QCOMPARE(dialog.passwordLabel(), QStringLiteral("Новый пароль (опционально)"));
    QCOMPARE(dialog.confirmLabel(), QStringLiteral("Сохранить"));
    QCOMPARE(dialog.login(), QStringLiteral("petya"));
    QCOMPARE(dialog.fullName(), QStringLiteral("Петя"));
    QCOMPARE(dialog.classId(), QVariant(qint64(4)));
    QCOMPARE(dialog.password(), QString());
}

void TestAdminPages::studentDialogBodies_data()
{
    QTest::addColumn<QVariant>("student"); // none: creating
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("fullName");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QVariant>("classId"); // invalid: leave the dropdown untouched
    // When creating, the login and full name are trimmed, the password is kept as typed, and
    // class_id is null when no class was chosen. When editing, no login is sent, the password is
    // sent only when non-empty, and an untouched dropdown keeps the pupil's class, or null when
    // the pupil has none.
    QTest::addColumn<QByteArray>("body");  // as JSON, keys sorted

    const QVariantMap petya{{"id", 9}, {"login", "petya"}, {"full_name", "Петя"}, {"class_id", 4}};
    QTest::newRow("create with an empty password")
        << QVariant() << " ivan " << " Иван Петров " << "" << QVariant(5)
        << QByteArray(R"({"class_id":5,"full_name":"Иван Петров","login":"ivan","password":""})");
    QTest::newRow("create without a class")
        << QVariant() << "" << "" << " pw " << QVariant()
        << QByteArray(R"({"class_id":null,"full_name":"","login":"","password":" pw "})");
    QTest::newRow("edit, password left empty, class kept")
        << QVariant(petya) << "" << "Пётр" << "" << QVariant()
        << QByteArray(R"({"class_id":4,"full_name":"Пётр"})");
    QTest::newRow("edit with a new password")
        << QVariant(petya) << "" << "Петя" << " new " << QVariant(6)
        << QByteArray(R"({"class_id":6,"full_name":"Петя","password":" new "})");
    QTest::newRow("edit a pupil without a class")
        << QVariant(QVariantMap{{"id", 9}, {"full_name", "Петя"}}) << "" << "Петя" << "" << QVariant()
        << QByteArray(R"({"class_id":null,"full_name":"Петя"})");
}

// Creating and editing are told apart by whether `student` holds a record. The login is set only
// when creating, and the class only when the row gives one.
void TestAdminPages::studentDialogBodies()
{
    QFETCH(QVariant, student);
    QFETCH(QString, login);
    QFETCH(QString, fullName);
    QFETCH(QString, password);
    QFETCH(QVariant, classId);
    StudentDialogController dialog;
    dialog.setClasses({QVariantMap{{"id", 4}, {"name", "5А"}}});
    dialog.setStudent(student);
    if (!dialog.editing())
        dialog.setLogin(login);
    dialog.setFullName(fullName);
    dialog.setPassword(password);
    if (classId.isValid())
        dialog.setClassId(classId);
    // Going through QJsonObject writes the keys sorted, which is the form the expected column
    // uses.
    const QByteArray body =
        QJsonDocument(QJsonObject::fromVariantMap(dialog.body())).toJson(QJsonDocument::Compact);
    QTEST(body, "body");
}

void TestAdminPages::addStudentAsksWithClasses()
{
    DiaryPagesFixture f;
    // Adding a pupil fetches the classes first, so both routes are answered every time.
    f.server.always(DiaryPagesFixture::route("GET", "students"), DiaryPagesFixture::json(R"({"students":[]})"));
    f.server.always(DiaryPagesFixture::route("GET", "classes"),
                    DiaryPagesFixture::json(R"({"classes":[{"id":4,"name":"5А"}]})"));
    auto page = pageOf(f, AdminPageController::Students);
    QVERIFY(spinUntil([&] { return page->status() == AdminPageController::Loaded; }));
    QSignalSpy dialog(page.get(), &AdminPageController::studentDialogRequested);
    page->add();
    QVERIFY(spinUntil([&] { return dialog.size() == 1; }));
    // The dialog request carries the class list first and the pupil second. The pupil is an empty
    // map when adding.
    QCOMPARE(dialog.at(0).at(0).toList().size(), 1);
    QVERIFY(dialog.at(0).at(1).toMap().isEmpty());

    const QVariantMap petya{{"id", 9}, {"full_name", "Петя"}};
    page->edit(petya);
    QVERIFY(spinUntil([&] { return dialog.size() == 2; }));
    QCOMPARE(dialog.at(1).at(1).toMap(), petya);
    // Each dialog opening requests the classes again: once for add and once for edit.
    QCOMPARE(f.sent("GET", "classes").size(), 2);
}

void TestAdminPages::addStudentSendsBody()
{
    DiaryPagesFixture f;
    f.server.always(DiaryPagesFixture::route("GET", "students"), DiaryPagesFixture::json(R"({"students":[]})"));
    f.answer("POST", "students", R"({"ok":true,"id":30})");
    auto page = pageOf(f, AdminPageController::Students);
    QVERIFY(spinUntil([&] { return page->status() == AdminPageController::Loaded; }));
    StudentDialogController dialog;
    dialog.setLogin(QStringLiteral(" ivan "));
    dialog.setFullName(QStringLiteral("Иван Петров "));
    QSignalSpy snack(page.get(), &AdminPageController::snack);
    // An invalid student means creating, so the page POSTs the dialog's body.
    page->submitStudent(dialog.body(), QVariant());
    QVERIFY(spinUntil([&] { return snack.size() == 1; }));
    QCOMPARE(snack.at(0).at(0).toString(), QStringLiteral("Ученик добавлен."));
    // This is the raw body the client sends, so its key order is the client's own, not sorted.
    QCOMPARE(f.sent("POST", "students").at(0).body,
             QByteArray(R"({"full_name":"Иван Петров","class_id":null,"login":"ivan","password":""})"));
    // After a successful add the list is requested again.
    QVERIFY(spinUntil([&] { return f.sent("GET", "students").size() == 2; }));
}

void TestAdminPages::editStudentSendsNoLogin()
{
    DiaryPagesFixture f;
    f.server.always(DiaryPagesFixture::route("GET", "students"), DiaryPagesFixture::json(R"({"students":[]})"));
    f.server.always(DiaryPagesFixture::route("PUT", "students"), DiaryPagesFixture::json(R"({"ok":true})"));
    auto page = pageOf(f, AdminPageController::Students);
    QVERIFY(spinUntil([&] { return page->status() == AdminPageController::Loaded; }));
    // The string id "9" is sent as id=9 in the PUT query.
    const QVariantMap petya{{"id", "9"}, {"login", "petya"}, {"full_name", "Петя"}, {"class_id", 4}};
    QSignalSpy snack(page.get(), &AdminPageController::snack);

    StudentDialogController dialog;
    dialog.setStudent(petya);
    // Editing sends a PUT with no login and, since the password is empty, no password.
    page->submitStudent(dialog.body(), petya);
    QVERIFY(spinUntil([&] { return snack.size() == 1; }));
    QCOMPARE(snack.at(0).at(0).toString(), QStringLiteral("Сохранено."));
    RecordedRequest put = f.sent("PUT", "students").at(0);
    QCOMPARE(put.rawQuery, QByteArray("route=students&id=9"));
    QCOMPARE(put.body, QByteArray(R"({"full_name":"Петя","class_id":4})"));
    QVERIFY(spinUntil([&] { return f.sent("GET", "students").size() == 2; }));

    // a body that carries a login anyway never sends it when editing
    page->submitStudent({{"full_name", "Петя"}, {"class_id", 4}, {"login", "hacker"}, {"password", "pw"}},
                        petya);
    // For this second body the login is dropped while the non-empty password is kept.
    QVERIFY(spinUntil([&] { return snack.size() == 2; }));
    put = f.sent("PUT", "students").at(1);
    QCOMPARE(put.body, QByteArray(R"({"full_name":"Петя","class_id":4,"password":"pw"})"));
}

void TestAdminPages::dialogClassesFailure()
{
    DiaryPagesFixture f;
    f.answer("GET", "students", R"({"students":[]})");
    // An HTML 502 answer to the classes request makes the add fail before any dialog appears.
    f.server.enqueue(DiaryPagesFixture::route("GET", "classes"), Answer::raw(502, "<html>Bad gateway</html>"));
    auto page = pageOf(f, AdminPageController::Students);
    QVERIFY(spinUntil([&] { return page->status() == AdminPageController::Loaded; }));
    QSignalSpy snack(page.get(), &AdminPageController::snack);
    QSignalSpy dialog(page.get(), &AdminPageController::studentDialogRequested);
    page->add();
    QVERIFY(spinUntil([&] { return snack.size() == 1; }));
    // Only the start of the message is compared.
    QVERIFY(snack.at(0).at(0).toString().startsWith(QStringLiteral("Сервер вернул не JSON (HTTP 502)")));
    QCOMPARE(dialog.size(), 0);
}

void TestAdminPages::closedPageDropsLateResults()
{
    DiaryPagesFixture f;
    Hold hold;
    // The list request and the delete are both held, so both are still pending when the page
    // closes.
    f.server.enqueue(DiaryPagesFixture::route("GET", "students"),
                     DiaryPagesFixture::json(R"({"students":[]})").heldBy(hold));
    f.server.enqueue(DiaryPagesFixture::route("DELETE", "students"),
                     DiaryPagesFixture::json(R"({"ok":true})").heldBy(hold));
    auto page = pageOf(f, AdminPageController::Students);
    QVERIFY(spinUntil([&] { return hold.waiting() == 1; }));
    page->remove(3);
    // Waiting for the second held request ensures that the DELETE reached the server before the
    // page is destroyed.
    QVERIFY(spinUntil([&] { return hold.waiting() == 2; }));
    page.reset(); // the page is closed with the back control
    // The spy watches the api's network manager, which outlives the page, so both late replies can
    // still be counted.
    const auto finished = finishedReplies(f.api);
    hold.release();
    QVERIFY(spinUntil([&] { return finished->size() == 2; }));
    QTest::qWait(20);
    // After the page is gone the finished delete must not start a follow-up list request, so the
    // server sees only the first list and the delete.
    QCOMPARE(f.server.requestCount(), 2); // no follow-up list request
}

// QTEST_MAIN supplies main(). The moc include is needed because this Q_OBJECT class is declared in
// a .cpp file.
QTEST_MAIN(TestAdminPages)
#include "tst_admin_pages.moc"
