// The diary's protocol client against a scripted HTTPS peer: how each operation forms its
// request, how answers and failures are read, and what happens to the stored diary token.
#include "client/diary_test_kit.h"
#include "core/services/ombrel/diary_api.h"
#include "core/services/ombrel/diary_readers.h"
#include "support/fake_secure_store.h"
#include "support/test_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QCoro/QCoroSignal>

#include <memory>

using namespace zelto;
using namespace zelto::ombrel;
using namespace zelto::test;
using namespace std::chrono_literals;

using Values = QHash<QString, QString>;

// These declarations let std::optional values be used as QTest data columns and in QFETCH.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

// The key for the diary token, in the secure store and in the old preferences.
constexpr auto TokenKey = "school_diary_api_token";

// Binds a free localhost port and releases it at once, giving a port that no one is expected to
// listen on, so connecting there fails.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// A secure store whose reads answer only after a turn of the event loop, as the system's does.
class LateStore : public platform::SecureStore
{
public:
    // The store that actually holds the values; the test reads it back after the API is gone.
    FakeSecureStore inner;

    // Waits 10 ms on a single-shot timer before delegating, so every read suspends across the
    // event loop; tokenReadOutlivesTheApi destroys the API during this wait.
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(10);
        co_await qCoro(&timer, &QTimer::timeout);
        auto task = inner.read(key);
        co_return co_await std::move(task);
    }
    // Writes and removals go straight to the inner store with no delay; only reads are late.
    QCoro::Task<> write(QString key, QString value) override
    {
        auto task = inner.write(key, value);
        co_await std::move(task);
    }
    QCoro::Task<> remove(QString key) override
    {
        auto task = inner.remove(key);
        co_await std::move(task);
    }
};

// Points a DiaryApi at the test server's endpoint with its client TLS settings, the fake store and
// the fake preferences; requestTimesOut passes a short timeout instead of
// DiaryApi::RequestTimeout.
struct Fixture
{
    TestServer server;
    FakeSecureStore store;
    FakePreferences preferences;
    std::unique_ptr<DiaryApi> api;

    explicit Fixture(std::chrono::milliseconds timeout = DiaryApi::RequestTimeout)
        : api(std::make_unique<DiaryApi>(DiaryApi::endpointFor(server.host()),
                                         server.clientSsl(), &store, &preferences, timeout))
    {}
};

// Every operation the table below can call, by name (a plain function: the task is returned,
// not awaited here).
QCoro::Task<QJsonObject> call(DiaryApi &api, const QString &op)
{
    // Maps each operation name used in the tables to one API call. An unknown name stops the run
    // through qFatal, so the final return only satisfies the compiler.
    if (op == "me")
        return api.me();
    // The password has blanks around it and inside it, to show that login sends it unchanged.
    if (op == "login")
        return api.login(QStringLiteral("anna"), QStringLiteral(" pass word "));
    if (op == "home")
        return api.home();
    if (op == "schedule day 3")
        return api.schedule(std::nullopt, 3);
    if (op == "schedule class 4 day 3")
        return api.schedule(4, 3);
    if (op == "grades")
        return api.grades(std::nullopt, std::nullopt);
    if (op == "grades class 2 student 9")
        return api.grades(2, 9);
    if (op == "homework")
        return api.homework();
    if (op == "classes")
        return api.classes();
    if (op == "subjects")
        return api.subjects();
    if (op == "students")
        return api.students(std::nullopt);
    if (op == "students class 5")
        return api.students(5);
    if (op == "addGrade quarter")
        return api.addGrade({.studentId = 9, .subjectId = 3, .grade = "5",
                                         .period = "quarter", .quarter = 2,
                                         .gradeDate = QDate(2024, 9, 2)});
    if (op == "addGrade lesson")
        return api.addGrade({.studentId = 9, .subjectId = 3, .grade = "НВ",
                                         .period = "lesson", .quarter = 2,
                                         .gradeDate = QDate(2024, 9, 2)});
    if (op == "deleteGrade 17")
        return api.deleteGrade(17);
    if (op == "addHomework")
        return api.addHomework({.classId = 4, .subjectId = 3,
                                            .lessonDate = QDate(2024, 9, 3),
                                            .description = "  §5, упр. 3 "});
    if (op == "deleteHomework 8")
        return api.deleteHomework(8);
    // The blanks around the class name let the tables check that names are trimmed before sending.
    if (op == "addClass")
        return api.addClass(QStringLiteral(" 5А "));
    if (op == "deleteClass 4")
        return api.deleteClass(4);
    if (op == "addSubject")
        return api.addSubject(QStringLiteral("Физика "));
    if (op == "deleteSubject 3")
        return api.deleteSubject(3);
    // Blank padding on the name and the login, no class and an empty password: each is checked
    // separately in operations_data.
    if (op == "addStudent")
        return api.addStudent({.fullName = " Иван Петров ", .classId = std::nullopt,
                                           .login = " ivan ", .password = ""});
    // Gives no password at all, which is distinct from the empty password used by addStudent.
    if (op == "updateStudent keeps password")
        return api.updateStudent(12, {.fullName = "Иван", .classId = 4});
    if (op == "updateStudent new password")
        return api.updateStudent(12, {.fullName = "Иван", .classId = std::nullopt,
                                                  .password = " new "});
    if (op == "deleteStudent 12")
        return api.deleteStudent(12);
    qFatal("unknown operation %s", qPrintable(op));
    return api.home();
}

// The smallest body that counts as a success: a JSON object with ok set to true.
QByteArray okAnswer()
{
    return R"({"ok":true})";
}

} // namespace

class TestDiaryApi : public QObject
{
    Q_OBJECT

private slots:
    void operations_data();
    void operations();
    void answers_data();
    void answers();
    void loginStoresTokenAndReturnsUser();
    void userThatIsNoObjectIsNotAnApiException();
    void unreachableServer();
    void requestTimesOut();
    void logoutAlwaysClearsToken();
    void pathWithoutRoute_data();
    void pathWithoutRoute();
    void baseUrlKeepsItsQueryAndLosesTrailingSlashes();
    void tokenMovesFromPreferences_data();
    void tokenMovesFromPreferences();
    void tokenReadOutlivesTheApi();
    void query_data();
    void query();
};

// What each operation sends: method, query, body and headers.
void TestDiaryApi::operations_data()
{
    // Each row gives the operation, the token placed in the store beforehand (none means no
    // entry), and what the server should receive.
    QTest::addColumn<QString>("op");
    QTest::addColumn<std::optional<QString>>("storedToken");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("rawQuery");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("bearer"); // an Authorization header with the stored token

    // One token for most rows; the header is then expected to read "Bearer tok-1".
    const std::optional<QString> tok("tok-1");
    QTest::newRow("me") << "me" << tok << QByteArray("GET") << QByteArray("route=me")
                        << QByteArray() << true;
    // Login sends its fields as given, untrimmed, and carries no Authorization header even when a
    // token is stored.
    QTest::newRow("login carries no token")
        << "login" << tok << QByteArray("POST") << QByteArray("route=login")
        << QByteArray(R"({"login":"anna","password":" pass word "})") << false;
    QTest::newRow("home") << "home" << tok << QByteArray("GET") << QByteArray("route=home")
                          << QByteArray() << true;
    QTest::newRow("home without token")
        << "home" << std::optional<QString>() << QByteArray("GET") << QByteArray("route=home")
        << QByteArray() << false;
    // An empty stored token counts the same as no token: no header is sent.
    QTest::newRow("home with empty token")
        << "home" << std::optional<QString>("") << QByteArray("GET")
        << QByteArray("route=home") << QByteArray() << false;
    // The operation's own parameters come before route, in argument order: "day=3&route=schedule".
    QTest::newRow("schedule without class")
        << "schedule day 3" << tok << QByteArray("GET") << QByteArray("day=3&route=schedule")
        << QByteArray() << true;
    QTest::newRow("schedule for a class")
        << "schedule class 4 day 3" << tok << QByteArray("GET")
        << QByteArray("class_id=4&day=3&route=schedule") << QByteArray() << true;
    QTest::newRow("grades without class and student")
        << "grades" << tok << QByteArray("GET") << QByteArray("route=grades") << QByteArray()
        << true;
    // student_id comes before class_id even though the call passes class 2 first.
    QTest::newRow("grades student before class")
        << "grades class 2 student 9" << tok << QByteArray("GET")
        << QByteArray("student_id=9&class_id=2&route=grades") << QByteArray() << true;
    QTest::newRow("homework") << "homework" << tok << QByteArray("GET")
                              << QByteArray("route=homework") << QByteArray() << true;
    QTest::newRow("classes") << "classes" << tok << QByteArray("GET")
                             << QByteArray("route=classes") << QByteArray() << true;
    QTest::newRow("subjects") << "subjects" << tok << QByteArray("GET")
                              << QByteArray("route=subjects") << QByteArray() << true;
    QTest::newRow("students") << "students" << tok << QByteArray("GET")
                              << QByteArray("route=students") << QByteArray() << true;
    QTest::newRow("students of a class")
        << "students class 5" << tok << QByteArray("GET")
        << QByteArray("class_id=5&route=students") << QByteArray() << true;
    QTest::newRow("addGrade for a quarter")
        << "addGrade quarter" << tok << QByteArray("POST") << QByteArray("route=grades")
        << QByteArray(R"({"student_id":9,"subject_id":3,"grade":"5","period":"quarter",)"
                      R"("quarter":2,"grade_date":"2024-09-02"})")
        << true;
    // For a lesson grade, quarter is sent as null even though the call gave quarter 2.
    QTest::newRow("addGrade for a lesson sends quarter null")
        << "addGrade lesson" << tok << QByteArray("POST") << QByteArray("route=grades")
        << QByteArray(R"({"student_id":9,"subject_id":3,"grade":"НВ","period":"lesson",)"
                      R"("quarter":null,"grade_date":"2024-09-02"})")
        << true;
    QTest::newRow("deleteGrade") << "deleteGrade 17" << tok << QByteArray("DELETE")
                                 << QByteArray("route=grades&id=17") << QByteArray() << true;
    // The description is trimmed to "§5, упр. 3"; the blanks inside it stay.
    QTest::newRow("addHomework")
        << "addHomework" << tok << QByteArray("POST") << QByteArray("route=homework")
        << QByteArray(R"({"class_id":4,"subject_id":3,"lesson_date":"2024-09-03",)"
                      R"("description":"§5, упр. 3"})")
        << true;
    QTest::newRow("deleteHomework") << "deleteHomework 8" << tok << QByteArray("DELETE")
                                    << QByteArray("route=homework&id=8") << QByteArray() << true;
    QTest::newRow("addClass") << "addClass" << tok << QByteArray("POST")
                              << QByteArray("route=classes") << QByteArray(R"({"name":"5А"})")
                              << true;
    QTest::newRow("deleteClass") << "deleteClass 4" << tok << QByteArray("DELETE")
                                 << QByteArray("route=classes&id=4") << QByteArray() << true;
    QTest::newRow("addSubject") << "addSubject" << tok << QByteArray("POST")
                                << QByteArray("route=subjects")
                                << QByteArray(R"({"name":"Физика"})") << true;
    QTest::newRow("deleteSubject") << "deleteSubject 3" << tok << QByteArray("DELETE")
                                   << QByteArray("route=subjects&id=3") << QByteArray() << true;
    // The name and login are trimmed, the missing class becomes null, and the empty password is
    // sent as "".
    QTest::newRow("addStudent without class or password")
        << "addStudent" << tok << QByteArray("POST") << QByteArray("route=students")
        << QByteArray(R"({"full_name":"Иван Петров","class_id":null,"login":"ivan",)"
                      R"("password":""})")
        << true;
    // Without a new password the password key is left out of the body entirely.
    QTest::newRow("updateStudent without a new password")
        << "updateStudent keeps password" << tok << QByteArray("PUT")
        << QByteArray("route=students&id=12") << QByteArray(R"({"full_name":"Иван","class_id":4})")
        << true;
    // A new password is sent untrimmed, and a missing class is sent as null.
    QTest::newRow("updateStudent with a new password")
        << "updateStudent new password" << tok << QByteArray("PUT")
        << QByteArray("route=students&id=12")
        << QByteArray(R"({"full_name":"Иван","class_id":null,"password":" new "})") << true;
    QTest::newRow("deleteStudent") << "deleteStudent 12" << tok << QByteArray("DELETE")
                                   << QByteArray("route=students&id=12") << QByteArray() << true;
}

void TestDiaryApi::operations()
{
    QFETCH(QString, op);
    QFETCH(std::optional<QString>, storedToken);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, rawQuery);
    QFETCH(QByteArray, body);
    QFETCH(bool, bearer);

    Fixture f;
    if (storedToken)
        f.store.setValue(TokenKey, *storedToken);
    // One answer that fits every operation: it carries ok, a token and a user, so login succeeds
    // like the rest.
    f.server.enqueue(Answer::raw(200, R"({"ok":true,"token":"new","user":{}})",
                                 {{"Content-Type", "application/json"}}));

    const auto outcome = runDiary(call(*f.api, op));
    // The failure text is the API message if there is one, then any other error, and otherwise
    // "did not finish".
    QVERIFY2(outcome.ok(), qPrintable(outcome.apiMessage.value_or(outcome.otherError.value_or(
                               QStringLiteral("did not finish")))));
    QCOMPARE(f.server.requestCount(), 1);
    const RecordedRequest sent = f.server.lastRequest();
    QCOMPARE(sent.method, method);
    QCOMPARE(sent.path, QStringLiteral("/ombrel/api/school_diary_api.php"));
    QCOMPARE(sent.rawQuery, rawQuery);
    QCOMPARE(sent.body, body);
    // Accept is sent on every request; Content-Type is sent only when there is a body.
    QCOMPARE(sent.header("Accept"), std::optional<QByteArray>("application/json"));
    if (body.isEmpty())
        QVERIFY(!sent.hasHeader("Content-Type"));
    else
        QCOMPARE(sent.header("Content-Type"),
                 std::optional<QByteArray>("application/json; charset=utf-8"));
    if (bearer)
        QCOMPARE(sent.header("Authorization"), std::optional<QByteArray>("Bearer tok-1"));
    else
        QVERIFY(!sent.hasHeader("Authorization"));
}

// How an answer is read, and what it does to the stored token.
void TestDiaryApi::answers_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<std::optional<QString>>("message"); // none: success
    QTest::addColumn<std::optional<int>>("errorStatus");
    // Whether the "old" token placed beforehand is still stored after the answer.
    QTest::addColumn<bool>("tokenKept");

    const QByteArray json("application/json");
    const std::optional<QString> ok;
    // The message for any answer that is not a JSON object: %1 is the HTTP status and %2 an
    // excerpt of the body.
    const QString nonJson = QStringLiteral("Сервер вернул не JSON (HTTP %1). Проверь PHP "
                                           "endpoint. Ответ: %2");

    QTest::newRow("200 with ok true") << "home" << 200 << json << okAnswer() << ok
                                      << std::optional<int>() << true;
    // A missing ok counts as success when the status is 200.
    QTest::newRow("200 without ok succeeds")
        << "home" << 200 << json << QByteArray(R"({"today":"x"})") << ok << std::optional<int>()
        << true;
    QTest::newRow("ok false under 200")
        << "home" << 200 << json << QByteArray(R"({"ok":false,"error":"Нет доступа"})")
        << std::optional<QString>("Нет доступа") << std::optional<int>(200) << true;
    // ok false without an error text gives a fixed default message, with the HTTP status 200
    // attached.
    QTest::newRow("ok false without error")
        << "home" << 200 << json << QByteArray(R"({"ok":false})")
        << std::optional<QString>("Ошибка сервера") << std::optional<int>(200) << true;
    // Only the JSON boolean false means failure; the string "false" does not.
    QTest::newRow("ok as the text false is not false")
        << "home" << 200 << json << QByteArray(R"({"ok":"false"})") << ok
        << std::optional<int>() << true;
    QTest::newRow("404 with an error text")
        << "home" << 404 << json << QByteArray(R"({"ok":false,"error":"Не найдено"})")
        << std::optional<QString>("Не найдено") << std::optional<int>(404) << true;
    // A 500 status fails even when the body says ok true; the body's error text becomes the
    // message.
    QTest::newRow("500 with ok true is still a failure")
        << "home" << 500 << json << QByteArray(R"({"ok":true,"error":"упал"})")
        << std::optional<QString>("упал") << std::optional<int>(500) << true;
    // A numeric error is turned into text, so 42 becomes "42".
    QTest::newRow("error that is a number")
        << "home" << 400 << json << QByteArray(R"({"error":42})")
        << std::optional<QString>("42") << std::optional<int>(400) << true;

    // HTML of 300 characters, with runs of white space that collapse to one blank.
    QByteArray html = "<html>\n  <body>\t<h1>500   Internal</h1>\r\n";
    // The loop counts bytes, not characters, and the Cyrillic word takes more than one byte per
    // letter. simplified() collapses runs of blanks and trims the ends, and left(180) keeps the
    // first 180 characters of that as the excerpt.
    while (html.size() < 300)
        html += "Ошибка ";
    QString collapsed = QString::fromUtf8(html).simplified().left(180);
    QTest::newRow("HTML page with 500")
        << "home" << 500 << QByteArray("text/html") << html
        << std::optional<QString>(nonJson.arg(500).arg(collapsed)) << std::optional<int>(500)
        << true;
    // An empty body is reported with a fixed placeholder in place of an excerpt.
    QTest::newRow("empty body with 200")
        << "home" << 200 << json << QByteArray()
        << std::optional<QString>(nonJson.arg(200).arg("Пустой ответ сервера."))
        << std::optional<int>(200) << true;
    // A body of blanks only is treated as empty and gets the same placeholder.
    QTest::newRow("white space only")
        << "home" << 200 << json << QByteArray(" \n\t ")
        << std::optional<QString>(nonJson.arg(200).arg("Пустой ответ сервера."))
        << std::optional<int>(200) << true;
    // A JSON array is not an object, so it is reported as non-JSON with its raw text.
    QTest::newRow("JSON list") << "home" << 200 << json << QByteArray(R"([{"ok":true}])")
                               << std::optional<QString>(nonJson.arg(200).arg(
                                      R"([{"ok":true}])"))
                               << std::optional<int>(200) << true;
    // The declared charset is ignored and the bytes are read as UTF-8, so the Cyrillic text
    // parses.
    QTest::newRow("declared Latin-1 is read as UTF-8")
        << "home" << 200 << QByteArray("application/json; charset=iso-8859-1")
        << QByteArray(R"({"today":"Пн"})") << ok << std::optional<int>() << true;
    // The invalid byte becomes U+FFFD in the excerpt, and the body is not accepted as JSON.
    QTest::newRow("malformed UTF-8 is not JSON")
        << "home" << 200 << json << QByteArray("{\"today\":\"\xff\"}")
        << std::optional<QString>(nonJson.arg(200).arg(QStringLiteral("{\"today\":\"\uFFFD\"}")))
        << std::optional<int>(200) << true;
    // A 401 with a JSON body removes the stored token.
    QTest::newRow("401 clears the token")
        << "home" << 401 << json << QByteArray(R"({"ok":false,"error":"Сессия истекла"})")
        << std::optional<QString>("Сессия истекла") << std::optional<int>(401) << false;
    QTest::newRow("401 without error")
        << "me" << 401 << json << QByteArray(R"({})")
        << std::optional<QString>("Ошибка сервера") << std::optional<int>(401) << false;
    // A 401 whose body is not JSON keeps the token, so the non-JSON check comes before the 401
    // handling.
    QTest::newRow("401 that is not JSON keeps the token")
        << "home" << 401 << QByteArray("text/html") << QByteArray("<p>Unauthorized</p>")
        << std::optional<QString>(nonJson.arg(401).arg("<p>Unauthorized</p>"))
        << std::optional<int>(401) << true;
    // 403 leaves the token alone; only 401 clears it.
    QTest::newRow("403 keeps the token")
        << "home" << 403 << json << QByteArray(R"({"ok":false,"error":"Запрещено"})")
        << std::optional<QString>("Запрещено") << std::optional<int>(403) << true;
    // A successful login without a token fails with no HTTP status, and the old token stays.
    QTest::newRow("login without token stores nothing")
        << "login" << 200 << json << QByteArray(R"({"ok":true,"user":{"login":"anna"}})")
        << std::optional<QString>("API не вернул токен авторизации.") << std::optional<int>()
        << true;
    QTest::newRow("login with empty token stores nothing")
        << "login" << 200 << json << QByteArray(R"({"ok":true,"token":""})")
        << std::optional<QString>("API не вернул токен авторизации.") << std::optional<int>()
        << true;
    // A refused login with 401 also clears the old token.
    QTest::newRow("login refused")
        << "login" << 401 << json << QByteArray(R"({"ok":false,"error":"Неверный пароль"})")
        << std::optional<QString>("Неверный пароль") << std::optional<int>(401) << false;
}

void TestDiaryApi::answers()
{
    QFETCH(QString, op);
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(std::optional<QString>, message);
    QFETCH(std::optional<int>, errorStatus);
    QFETCH(bool, tokenKept);

    Fixture f;
    // Every row starts with "old" stored, so tokenKept can show whether the answer removed it.
    f.store.setValue(TokenKey, QStringLiteral("old"));
    f.server.enqueue(Answer::raw(status, body, {{"Content-Type", contentType}}));

    const auto outcome = runDiary(call(*f.api, op));
    // Each row must finish, and a failure may only be an API error, never some other exception.
    QVERIFY(outcome.finished());
    QVERIFY2(!outcome.otherError, qPrintable(outcome.otherError.value_or(QString())));
    QCOMPARE(outcome.apiMessage, message);
    QCOMPARE(outcome.apiStatus, errorStatus);
    QCOMPARE(f.store.value(TokenKey),
             tokenKept ? std::optional<QString>("old") : std::optional<QString>());
}

// A login stores the returned token and gives the user object back; a null user still counts as a
// success, with an empty object.
void TestDiaryApi::loginStoresTokenAndReturnsUser()
{
    Fixture f;
    f.server.enqueue(Answer::raw(200, R"({"ok":true,"token":"t-9","user":{"login":"anna",)"
                                      R"("role":"teacher"}})"));
    const auto signedIn = runDiary(f.api->login(QStringLiteral("anna"), QStringLiteral("pw")));
    QVERIFY(signedIn.ok());
    QCOMPARE(signedIn.value->value("role").toString(), QStringLiteral("teacher"));
    QCOMPARE(f.store.value(TokenKey), std::optional<QString>("t-9"));

    // Without `user` the sign-in still counts, with an empty user.
    f.server.enqueue(Answer::raw(200, R"({"ok":true,"token":"t-10","user":null})"));
    const auto noUser = runDiary(f.api->login(QStringLiteral("anna"), QStringLiteral("pw")));
    QVERIFY(noUser.ok());
    QVERIFY(noUser.value->isEmpty());
    QCOMPARE(f.store.value(TokenKey), std::optional<QString>("t-10"));

    // The next request carries the new token.
    f.server.enqueue(Answer::raw(200, okAnswer()));
    // The request after login is expected to carry the token from the latest login, t-10.
    QVERIFY(runDiary(f.api->home()).ok());
    QCOMPARE(f.server.lastRequest().header("Authorization"),
             std::optional<QByteArray>("Bearer t-10"));
}

// A user that is a string or an array gives an error that is not an API error. For login, the
// token is stored before the user is read, so it stays stored.
void TestDiaryApi::userThatIsNoObjectIsNotAnApiException()
{
    Fixture f;
    f.server.enqueue(Answer::raw(200, R"({"ok":true,"token":"t-1","user":"anna"})"));
    const auto login = runDiary(f.api->login(QStringLiteral("anna"), QStringLiteral("pw")));
    QVERIFY(login.otherError);
    QVERIFY(!login.apiMessage);
    // The token was stored before the user was read.
    QCOMPARE(f.store.value(TokenKey), std::optional<QString>("t-1"));

    f.server.enqueue(Answer::raw(200, R"({"ok":true,"user":[1]})"));
    const auto me = runDiary(f.api->me());
    QVERIFY(me.otherError);
    QVERIFY(!me.apiMessage);
}

// With nothing listening, the result is a fixed connection message with no HTTP status, and the
// stored token is kept.
void TestDiaryApi::unreachableServer()
{
    FakeSecureStore store({{TokenKey, "keep"}});
    DiaryApi api(DiaryApi::endpointFor(QStringLiteral("127.0.0.1:%1").arg(closedPort())),
                 TestServer().clientSsl(), &store);
    const auto outcome = runDiary(api.home());
    QCOMPARE(outcome.apiMessage,
             std::optional<QString>(
                 "Не удалось подключиться к серверу. Проверь URL и соединение."));
    QCOMPARE(outcome.apiStatus, std::optional<int>());
    QCOMPARE(store.value(TokenKey), std::optional<QString>("keep"));
}

void TestDiaryApi::requestTimesOut()
{
    // A 150 ms timeout against an answer the server holds back.
    Fixture f(150ms);
    Hold hold;
    f.server.enqueue(Answer::raw(200, okAnswer()).heldBy(hold));
    QElapsedTimer clock;
    clock.start();
    // A timeout is reported with the same message as an unreachable server, with no status;
    // finishing well under 3 s shows the timeout cut the wait short.
    const auto outcome = runDiary(f.api->home());
    QCOMPARE(outcome.apiMessage,
             std::optional<QString>(
                 "Не удалось подключиться к серверу. Проверь URL и соединение."));
    QCOMPARE(outcome.apiStatus, std::optional<int>());
    QVERIFY(clock.elapsed() < 3000);
    // Lets the server finish the held answer so it can shut down.
    hold.release();
}

// logout reports success and clears the token whether the server answers, refuses or cannot be
// reached.
void TestDiaryApi::logoutAlwaysClearsToken()
{
    // Answered: POST without body, with the token.
    {
        Fixture f;
        f.store.setValue(TokenKey, QStringLiteral("tok"));
        f.server.enqueue(Answer::raw(200, okAnswer()));
        QVERIFY(runDiary(f.api->logout()).ok());
        QCOMPARE(f.server.lastRequest().method, QByteArray("POST"));
        QCOMPARE(f.server.lastRequest().rawQuery, QByteArray("route=logout"));
        QCOMPARE(f.server.lastRequest().header("Authorization"),
                 std::optional<QByteArray>("Bearer tok"));
        QVERIFY(f.server.lastRequest().body.isEmpty());
        QVERIFY(!f.server.lastRequest().hasHeader("Content-Type"));
        QCOMPARE(f.store.value(TokenKey), std::optional<QString>());
    }
    // Refused by the server.
    {
        Fixture f;
        f.store.setValue(TokenKey, QStringLiteral("tok"));
        f.server.enqueue(Answer::raw(500, "<b>down</b>"));
        QVERIFY(runDiary(f.api->logout()).ok());
        QCOMPARE(f.store.value(TokenKey), std::optional<QString>());
    }
    // Unreachable.
    {
        FakeSecureStore store({{TokenKey, "tok"}});
        DiaryApi api(DiaryApi::endpointFor(QStringLiteral("127.0.0.1:%1").arg(closedPort())),
                     TestServer().clientSsl(), &store);
        QVERIFY(runDiary(api.logout()).ok());
        QCOMPARE(store.value(TokenKey), std::optional<QString>());
    }
}

void TestDiaryApi::pathWithoutRoute_data()
{
    QTest::addColumn<QString>("path");
    // An empty path, a path of slashes only, or a query with no path gives no route; each fails
    // before any request is sent.
    QTest::newRow("empty") << "";
    QTest::newRow("slashes") << "//";
    QTest::newRow("query only") << "?day=2";
}

void TestDiaryApi::pathWithoutRoute()
{
    QFETCH(QString, path);
    Fixture f;
    const auto outcome = runDiary(f.api->request(path));
    QCOMPARE(outcome.apiMessage, std::optional<QString>("Не указан маршрут API."));
    QCOMPARE(outcome.apiStatus, std::optional<int>());
    QCOMPARE(f.server.requestCount(), 0);
}

void TestDiaryApi::baseUrlKeepsItsQueryAndLosesTrailingSlashes()
{
    TestServer server;
    FakeSecureStore store;
    // The trailing slashes are removed from the base URL that is kept.
    DiaryApi slashes(DiaryApi::endpointFor(server.host()) + "//", server.clientSsl(), &store);
    QCOMPARE(slashes.baseUrl(), DiaryApi::endpointFor(server.host()));

    DiaryApi withQuery(DiaryApi::endpointFor(server.host()) + "?key=a+b&day=9",
                       server.clientSsl(), &store);
    server.enqueue(Answer::raw(200, okAnswer()));
    QVERIFY(runDiary(withQuery.schedule(std::nullopt, 3)).ok());
    // The base's own parameters come first; the later `day` takes the first one's place.
    QCOMPARE(server.lastRequest().rawQuery, QByteArray("key=a+b&day=3&route=schedule"));

    // Extra segments are ignored; the path's own query is read back decoded.
    server.enqueue(Answer::raw(200, okAnswer()));
    // The first path segment becomes route and the second becomes id. The third is dropped, and
    // the path's own query comes first, decoded.
    QVERIFY(runDiary(slashes.request("students/4/extra?q=%D0%AF+b&route=x")).ok());
    QCOMPARE(server.lastRequest().query,
             (QueryList{{"q", "Я b"}, {"route", "students"}, {"id", "4"}}));
}

void TestDiaryApi::tokenMovesFromPreferences_data()
{
    QTest::addColumn<Values>("secure");
    QTest::addColumn<Values>("preferences");
    QTest::addColumn<std::optional<QString>>("expected");
    QTest::addColumn<Values>("secureAfter");
    QTest::addColumn<Values>("preferencesAfter");

    // Reading the token checks the secure store first. If it has no token, the one in the
    // preferences is moved into the secure store and removed from the preferences, and the other
    // preference keys stay.
    QTest::newRow("nothing anywhere") << Values{} << Values{} << std::optional<QString>()
                                      << Values{} << Values{};
    QTest::newRow("secure store wins") << Values{{TokenKey, "s"}} << Values{{TokenKey, "p"}}
                                       << std::optional<QString>("s")
                                       << Values{{TokenKey, "s"}} << Values{{TokenKey, "p"}};
    QTest::newRow("old token moves") << Values{} << Values{{TokenKey, "p"}, {"other", "x"}}
                                     << std::optional<QString>("p") << Values{{TokenKey, "p"}}
                                     << Values{{"other", "x"}};
}

void TestDiaryApi::tokenMovesFromPreferences()
{
    QFETCH(Values, secure);
    QFETCH(Values, preferences);
    Fixture f;
    for (auto it = secure.cbegin(); it != secure.cend(); ++it)
        f.store.setValue(it.key(), it.value());
    // The preferences map is replaced as a whole, so only the row's entries are present.
    f.preferences.values = preferences;

    const auto read = runDiary(f.api->token());
    QVERIFY(read.ok());
    QTEST(*read.value, "expected");
    QTEST(f.store.values(), "secureAfter");
    QTEST(f.preferences.values, "preferencesAfter");

    // Clearing removes it from both.
    f.preferences.values.insert(TokenKey, "again");
    QVERIFY(runDiary(f.api->clearToken()).ok());
    QVERIFY(!f.store.value(TokenKey));
    QVERIFY(!f.preferences.values.contains(TokenKey));
}

void TestDiaryApi::tokenReadOutlivesTheApi()
{
    // The diary page closes (its client goes) while the stored token is being read: the read
    // ends without touching the closed client, and the old preferences entry waits for the next
    // start instead of being moved by a client that no longer exists.
    TestServer server;
    LateStore store;
    FakePreferences preferences;
    preferences.values.insert(TokenKey, "old");
    auto api = std::make_unique<DiaryApi>(DiaryApi::endpointFor(server.host()), server.clientSsl(),
                                          &store, &preferences, DiaryApi::RequestTimeout);
    // The task is created first; its store read then waits 10 ms, during which the API is
    // destroyed.
    auto task = api->token();
    api.reset();
    // The read is expected to give no token, to leave "old" in the preferences and to write
    // nothing into the store.
    const auto read = runDiary(std::move(task));
    QVERIFY(read.ok());
    QVERIFY(!read.value->has_value());
    QCOMPARE(preferences.values.value(TokenKey), QStringLiteral("old"));
    QVERIFY(!store.inner.value(TokenKey));
}

void TestDiaryApi::query_data()
{
    using Params = QList<std::pair<QString, std::optional<QString>>>;
    QTest::addColumn<Params>("params");
    QTest::addColumn<QString>("expected");

    // No parameters, or only empty ones, give an empty string without a "?".
    QTest::newRow("nothing") << Params{} << QString();
    QTest::newRow("all none") << Params{{"class_id", std::nullopt}} << QString();
    // Parameters without a value are dropped, and the rest keep their order.
    QTest::newRow("none dropped, order kept")
        << Params{{"class_id", std::nullopt}, {"day", "2"}, {"x", "1"}} << "?day=2&x=1";
    // Form encoding: a blank becomes "+", and reserved characters and UTF-8 bytes are
    // percent-encoded, so "Я&=+" becomes "%D0%AF%26%3D%2B".
    QTest::newRow("encoded") << Params{{"a b", "Я&=+"}} << "?a+b=%D0%AF%26%3D%2B";
    // An empty value is kept, as "q=", unlike a missing value.
    QTest::newRow("empty value kept") << Params{{"q", ""}} << "?q=";
}

void TestDiaryApi::query()
{
    using Params = QList<std::pair<QString, std::optional<QString>>>;
    QFETCH(Params, params);
    // query() is static, so no API object or server is needed.
    QTEST(DiaryApi::query(params), "expected");
}

// Uses a QCoreApplication with no GUI; the network work runs on its event loop.
QTEST_GUILESS_MAIN(TestDiaryApi)
#include "tst_diary_api.moc"
