// The account, room and message operations of ApiClient against a scripted HTTPS peer: what
// each one sends (method, raw query, raw body with its key order) and what it makes of the
// answer, plus the stored token. The upload and file messages are in tst_api_upload.
#include "client/api_test_kit.h"
#include "support/fake_secure_store.h"
#include "support/test_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <functional>

using namespace zelto;
using namespace zelto::api;
using namespace zelto::test;
using namespace Qt::StringLiterals;

namespace {

// Key under which ApiClient keeps the bearer token in the secure store; the tests seed the old
// token and read the stored one through it.
const QString TokenKey = QString::fromLatin1(ApiClient::TokenKey);

// Runs one operation and gives its result as JSON, so that one table covers them all.
using Call = std::function<QCoro::Task<QJsonValue>(ApiClient &)>;

// Overloads chosen by the type that the awaited operation yields, so every operation fits the one
// Call signature and one data table can cover them all.
QJsonValue asJson(const QJsonObject &v)
{
    return v;
}
QJsonValue asJson(qint64 v)
{
    return v;
}
QJsonValue asJson(const QString &v)
{
    return v;
}
// Models go through toJson, so an expected result is what the model keeps after parsing, not the
// raw answer the server sent.
QJsonValue asJson(const models::User &v)
{
    return v.toJson();
}
// Converts each record with its own toJson, in list order; an empty list gives an empty array,
// which the lists test expects for missing or null keys.
template <typename Record> QJsonValue asJson(const QList<Record> &records)
{
    QJsonArray array;
    for (const Record &r : records)
        array.append(r.toJson());
    return array;
}

// The expression must call the client by the name api, the lambda's parameter. The lambda captures
// nothing, so the same Call can sit in several table rows.
#define CALL(expr)                                                                                 \
    Call([](ApiClient &api) -> QCoro::Task<QJsonValue> { co_return asJson(co_await (expr)); })
// For operations that yield nothing: it awaits them for their errors only and gives a null
// QJsonValue, which the null column of the table matches.
#define CALL_VOID(expr)                                                                            \
    Call([](ApiClient &api) -> QCoro::Task<QJsonValue> {                                           \
        co_await (expr);                                                                           \
        co_return QJsonValue();                                                                    \
    })

// Member order matters: the server and the store are built before api, because api's settings read
// the server's host and client SSL configuration and api gets the store's address.
struct Fixture
{
    TestServer server;
    FakeSecureStore store;
    ApiClient api{ServerSettings{server.host(), server.clientSsl()}, &store};
};

// Gives an empty object when the text is not valid JSON or holds an array, so a typo in a literal
// shows up as a wrong comparison.
QJsonObject parse(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// Builds an expected list by passing each raw item through Record::fromJson and back through
// toJson. The expectation then follows the model's own normalisation, such as the unread count
// given as text, instead of repeating it here.
template <typename Record> QJsonArray readAll(const QJsonArray &items)
{
    QJsonArray result;
    for (const QJsonValue &item : items)
        result.append(Record::fromJson(item.toObject()).toJson());
    return result;
}

} // namespace

// Needed so that QTest::addColumn<Call> and QFETCH can carry the std::function in the test table.
Q_DECLARE_METATYPE(Call)

class TestApiOperations : public QObject
{
    Q_OBJECT

private slots:
    void sendsAndReads_data();
    void sendsAndReads();

    void loginStoresToken_data();
    void loginStoresToken();
    void logoutDeletesTokenEvenOnFailure_data();
    void logoutDeletesTokenEvenOnFailure();
    void updateProfileLogsWithoutPasswords();
    void updateProfileNeedsUser();
    void lists_data();
    void lists();
    void createDMRoomNeedsCode_data();
    void createDMRoomNeedsCode();
    void getUserIdByLogin_data();
    void getUserIdByLogin();
    void messageId_data();
    void messageId();
    void clearMessagesLogs();
};

// Each row gives the operation, the data the server answers with, and the method, raw query and
// raw body expected byte for byte, so key order and percent-encoding are checked too. For example
// leaveRoom("my room 😀") must send spaces as + and the emoji as its UTF-8 bytes, and
// deleteRoom("a+b") must send %2B so that the plus is not read back as a space.
void TestApiOperations::sendsAndReads_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QJsonObject>("answer");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QJsonValue>("result");

    const QJsonObject user = parse(R"({"id":7,"login":"anna","nick":"Анна","status":"online"})");
    const QJsonObject login{{"token", "t-1"}, {"user", user}};
    // Inputs mix text and numbers for ids and counts, and use an upper-case type, so that the
    // expected values from readAll show what the models make of such answers.
    const QJsonArray rooms = QJsonDocument::fromJson(R"([
        {"code":"g1","name":"Группа","type":"group","unread_count":"3"},
        {"code":"dm_1","type":"dm","participant":{"id":2,"nick":"Bo"},"is_online":true}])")
                                 .array();
    const QJsonArray users =
        QJsonDocument::fromJson(R"([{"id":2,"login":"bo"},{"id":"3","login":"bob","nick":"B"}])")
            .array();
    const QJsonArray messages = QJsonDocument::fromJson(R"([
        {"id":10,"user_id":7,"type":"TEXT","content":"hi","created_at":"2024-01-02T03:04:05Z"},
        {"id":"11","user_id":2,"type":"file","content":"u","file_size":"5","reactions":[1]}])")
                                    .array();
    // none is the empty answer for operations whose answer is not read; null is the result
    // CALL_VOID gives.
    const QJsonObject none;
    const QJsonValue null;

    // The password holds a space and a quote; the body escapes only the quote, and login yields
    // the whole data object, token included.
    QTest::newRow("login") << CALL(api.login("anna", "p w\"")) << login << QByteArray("POST")
                           << QByteArray("action=auth&sub=login")
                           << QByteArray(R"({"login":"anna","password":"p w\""})")
                           << QJsonValue(login);
    QTest::newRow("register") << CALL_VOID(api.registerAccount("anna", "Анна 😀", "pw")) << none
                              << QByteArray("POST") << QByteArray("action=auth&sub=register")
                              << R"({"login":"anna","password":"pw","nick":"Анна 😀"})"_ba << null;
    QTest::newRow("logout") << CALL_VOID(api.logout()) << none << QByteArray("DELETE")
                            << QByteArray("action=auth") << QByteArray() << null;
    QTest::newRow("getMe") << CALL(api.getMe()) << QJsonObject{{"user", user}} << QByteArray("GET")
                           << QByteArray("action=me") << QByteArray()
                           << QJsonValue(QJsonObject{{"user", user}});
    // The body's key order is login, nick, avatar, password, current_password, which is not the
    // order of the arguments, where the avatar comes first.
    QTest::newRow("updateProfile, everything")
        << CALL(api.updateProfile("a.png", "anna", "Анна", "new", "old"))
        << QJsonObject{{"user", user}} << QByteArray("PUT") << QByteArray("action=profile")
        << R"({"login":"anna","nick":"Анна","avatar":"a.png","password":"new","current_password":"old"})"_ba
        << QJsonValue(models::User::fromJson(user).toJson());
    // Fields passed as std::nullopt are left out of the body entirely.
    QTest::newRow("updateProfile, passwords only")
        << CALL(api.updateProfile(std::nullopt, std::nullopt, std::nullopt, "new", "old"))
        << QJsonObject{{"user", user}} << QByteArray("PUT") << QByteArray("action=profile")
        << QByteArray(R"({"password":"new","current_password":"old"})")
        << QJsonValue(models::User::fromJson(user).toJson());
    // An empty nick is still sent: only std::nullopt leaves a field out.
    QTest::newRow("updateProfile, empty nick is sent")
        << CALL(api.updateProfile(std::nullopt, std::nullopt, "", std::nullopt, std::nullopt))
        << QJsonObject{{"user", user}} << QByteArray("PUT") << QByteArray("action=profile")
        << QByteArray(R"({"nick":""})") << QJsonValue(models::User::fromJson(user).toJson());
    QTest::newRow("getRooms") << CALL(api.getRooms()) << QJsonObject{{"rooms", rooms}}
                              << QByteArray("GET") << QByteArray("action=rooms") << QByteArray()
                              << QJsonValue(readAll<models::Room>(rooms));
    QTest::newRow("joinRoom") << CALL_VOID(api.joinRoom("my room")) << none << QByteArray("PUT")
                              << QByteArray("action=rooms") << QByteArray(R"({"code":"my room"})")
                              << null;
    QTest::newRow("createGroupRoom")
        << CALL_VOID(api.createGroupRoom("g1")) << none << QByteArray("POST")
        << QByteArray("action=rooms") << QByteArray(R"({"type":"group","code":"g1"})") << null;
    QTest::newRow("createDMRoom") << CALL(api.createDMRoom(42)) << QJsonObject{{"code", "dm_9"}}
                                  << QByteArray("POST") << QByteArray("action=rooms")
                                  << QByteArray(R"({"type":"dm","user_id":42})")
                                  << QJsonValue("dm_9");
    // A numeric code in the answer is turned into text, so 123 becomes "123".
    QTest::newRow("createDMRoom, numeric code")
        << CALL(api.createDMRoom(42)) << QJsonObject{{"code", 123}} << QByteArray("POST")
        << QByteArray("action=rooms") << QByteArray(R"({"type":"dm","user_id":42})")
        << QJsonValue("123");
    QTest::newRow("leaveRoom") << CALL_VOID(api.leaveRoom("my room 😀")) << none
                               << QByteArray("DELETE")
                               << QByteArray("action=rooms&code=my+room+%F0%9F%98%80")
                               << QByteArray() << null;
    QTest::newRow("deleteRoom") << CALL_VOID(api.deleteRoom("a+b")) << none << QByteArray("DELETE")
                                << QByteArray("action=delete_room&code=a%2Bb") << QByteArray()
                                << null;
    QTest::newRow("searchUsers") << CALL(api.searchUsers("анна b")) << QJsonObject{{"users", users}}
                                 << QByteArray("GET")
                                 << QByteArray("action=users&search=%D0%B0%D0%BD%D0%BD%D0%B0+b")
                                 << QByteArray() << QJsonValue(readAll<models::User>(users));
    // getMessages adds limit=50 and offset=0 after the room code when no page is given.
    QTest::newRow("getMessages") << CALL(api.getMessages("r 1"))
                                 << QJsonObject{{"messages", messages}} << QByteArray("GET")
                                 << QByteArray("action=messages&code=r+1&limit=50&offset=0")
                                 << QByteArray() << QJsonValue(readAll<models::Message>(messages));
    QTest::newRow("sendMessage with file fields")
        << CALL(api.sendMessage("r", "https://f/x.pdf", "file", "https://f/x.pdf", "x.pdf", 5))
        << QJsonObject{{"message_id", 31}} << QByteArray("POST") << QByteArray("action=messages")
        << R"({"code":"r","type":"file","content":"https://f/x.pdf","file_url":"https://f/x.pdf","file_name":"x.pdf","file_size":5})"_ba
        << QJsonValue(31);
    QTest::newRow("sendTextMessage")
        << CALL(api.sendTextMessage("r", "привет 😀")) << QJsonObject{{"message_id", 77}}
        << QByteArray("POST") << QByteArray("action=messages")
        << R"({"code":"r","type":"text","content":"привет 😀"})"_ba << QJsonValue(77);
    QTest::newRow("sendGifMessage")
        << CALL(api.sendGifMessage("r", "https://g/a.gif")) << QJsonObject{{"message_id", 78}}
        << QByteArray("POST") << QByteArray("action=messages")
        << QByteArray(R"({"code":"r","type":"gif","content":"https://g/a.gif"})") << QJsonValue(78);
    QTest::newRow("addReaction") << CALL_VOID(api.addReaction(5, "❤️")) << none
                                 << QByteArray("POST") << QByteArray("action=reactions")
                                 << R"({"message_id":5,"reaction":"❤️"})"_ba << null;
    QTest::newRow("removeReaction")
        << CALL_VOID(api.removeReaction(5, "❤️")) << none << QByteArray("DELETE")
        << QByteArray("action=reactions&message_id=5&reaction=%E2%9D%A4%EF%B8%8F") << QByteArray()
        << null;
    QTest::newRow("editMessage") << CALL_VOID(api.editMessage(5, "new text")) << none
                                 << QByteArray("PUT") << QByteArray("action=messages")
                                 << QByteArray(R"({"message_id":5,"content":"new text"})") << null;
    QTest::newRow("deleteMessage")
        << CALL_VOID(api.deleteMessage(5)) << none << QByteArray("DELETE")
        << QByteArray("action=messages&message_id=5") << QByteArray() << null;
    QTest::newRow("clearMessages")
        << CALL_VOID(api.clearMessages("r 1")) << none << QByteArray("DELETE")
        << QByteArray("action=messages&code=r+1") << QByteArray() << null;
    // The query puts mark_read before code, and this PUT sends no body at all.
    QTest::newRow("markMessagesRead")
        << CALL_VOID(api.markMessagesRead("r")) << none << QByteArray("PUT")
        << QByteArray("action=messages&mark_read=1&code=r") << QByteArray() << null;
}

// The server answers the single request with the row's data; the test then checks that exactly one
// request went out, to the fixed API path, with the expected raw parts, and what the operation
// made of the answer.
void TestApiOperations::sendsAndReads()
{
    QFETCH(Call, call);
    QFETCH(QJsonObject, answer);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, body);
    QFETCH(QJsonValue, result);

    Fixture f;
    f.server.replyData(answer);
    // run waits up to its default time; an operation that is still running by then leaves done
    // false, so ok() fails with "<no error>" as its text.
    const auto outcome = run(call(f.api));
    QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
    QCOMPARE(f.server.requestCount(), 1);
    const RecordedRequest seen = f.server.lastRequest();
    QCOMPARE(seen.method, method);
    QCOMPARE(seen.path, QStringLiteral("/zelto/api/v2.php"));
    QCOMPARE(seen.rawQuery, query);
    QCOMPARE(seen.body, body);
    QCOMPARE(*outcome.value, result);
}

// Only a non-empty text token replaces the stored one; a missing, empty, numeric or null token
// leaves "old-token" in place.
void TestApiOperations::loginStoresToken_data()
{
    QTest::addColumn<QJsonValue>("token");
    QTest::addColumn<QString>("stored");

    QTest::newRow("text token") << QJsonValue("fresh-token") << "fresh-token";
    QTest::newRow("no token") << QJsonValue(QJsonValue::Undefined) << "old-token";
    QTest::newRow("empty token") << QJsonValue("") << "old-token";
    QTest::newRow("numeric token") << QJsonValue(12345) << "old-token";
    QTest::newRow("null token") << QJsonValue() << "old-token";
}

void TestApiOperations::loginStoresToken()
{
    QFETCH(QJsonValue, token);
    QFETCH(QString, stored);

    Fixture f;
    // Seeding the old token first is what lets each row tell a saved token from one that was left
    // alone.
    f.store.setValue(TokenKey, "old-token");
    QJsonObject data{{"user", QJsonObject{{"id", 1}}}};
    if (!token.isUndefined())
        data.insert("token", token);
    f.server.replyData(data);
    LogCapture log;
    const auto outcome = run(f.api.login("anna", "secret-pw"));
    QVERIFY(outcome.ok());
    QCOMPARE(*outcome.value, data);
    QCOMPARE(f.store.value(TokenKey), stored);

    // A row counts as saved when its stored value differs from the seed: the "fresh-token" row
    // expects two log lines and one write, every other row one line and no writes.
    const bool saved = stored != "old-token";
    QStringList expected{QStringLiteral("🔑 LOGIN TOKEN: ")};
    if (saved)
        expected.append(QStringLiteral("💾 SAVED TOKEN: "));
    // The log lines are compared whole, so each label must end the line; together with the checks
    // below, neither token nor the password may appear anywhere in the log.
    QCOMPARE(log.lines(), expected);
    QCOMPARE(f.store.writeCount(), saved ? 1 : 0);
    QVERIFY(!log.anyContains("fresh-token") && !log.anyContains("old-token"));
    QVERIFY(!log.anyContains("secret-pw"));
}

// An empty error column means the call must succeed; otherwise it is the exact text of the
// AppError, which for a refusal is the server's message followed by the status in brackets.
void TestApiOperations::logoutDeletesTokenEvenOnFailure_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<QString>("error"); // empty: success
    QTest::addColumn<bool>("network");

    QTest::newRow("success") << Answer::data() << QString() << false;
    QTest::newRow("server refuses")
        << Answer::error("Сессия не найдена", 401, 401) << "Сессия не найдена [401]" << false;
    QTest::newRow("invalid answer")
        << Answer::raw(500, "oops") << "Сервер вернул некорректный JSON (500)" << false;
    QTest::newRow("connection dropped") << Answer::dropped() << QString() << true;
}

// The empty Match makes the one answer serve any request. The stored token must be gone in all
// four cases, while the request still carried the old token in its Authorization header, so logout
// reads the token before it deletes it.
void TestApiOperations::logoutDeletesTokenEvenOnFailure()
{
    QFETCH(Answer, answer);
    QFETCH(QString, error);
    QFETCH(bool, network);

    Fixture f;
    f.store.setValue(TokenKey, "t-1");
    f.server.always({}, answer);
    const auto outcome = run(f.api.logout());
    QVERIFY(outcome.done);
    QCOMPARE(f.store.value(TokenKey), std::nullopt);
    QCOMPARE(f.server.lastRequest().header("Authorization"), QByteArray("Bearer t-1"));
    if (network) {
        QVERIFY(outcome.isNetworkError());
    } else if (error.isEmpty()) {
        QVERIFY(outcome.ok());
    } else {
        QCOMPARE(outcome.errorText(), error);
    }
}

// Two answers are queued for the two calls. The log shows login and nick as given or as null, and
// the passwords only as true or false; with every field absent the body is an empty object.
void TestApiOperations::updateProfileLogsWithoutPasswords()
{
    Fixture f;
    f.server.replyData({{"user", QJsonObject{{"id", 1}}}});
    f.server.replyData({{"user", QJsonObject{{"id", 1}}}});
    LogCapture log;
    QVERIFY(run(f.api.updateProfile("a.png", "anna", "Анна", "new-secret", "old-secret")).ok());
    QVERIFY(run(f.api.updateProfile(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                    std::nullopt))
                .ok());
    QCOMPARE(log.lines(), (QStringList{
                              "👤 UPDATE PROFILE",
                              "👤 LOGIN: anna",
                              "👤 NICK: Анна",
                              "🔐 PASSWORD CHANGE: true",
                              "🔐 CURRENT PASSWORD: true",
                              "👤 UPDATE PROFILE",
                              "👤 LOGIN: null",
                              "👤 NICK: null",
                              "🔐 PASSWORD CHANGE: false",
                              "🔐 CURRENT PASSWORD: false",
                          }));
    QCOMPARE(f.server.lastRequest().body, QByteArray("{}"));
}

// A user that is a string instead of an object fails the call with this message rather than
// yielding an empty user.
void TestApiOperations::updateProfileNeedsUser()
{
    Fixture f;
    f.server.replyData({{"user", "anna"}});
    const auto outcome =
        run(f.api.updateProfile(std::nullopt, "anna", std::nullopt, std::nullopt, std::nullopt));
    QCOMPARE(outcome.errorText(), QStringLiteral("Сервер не вернул пользователя"));
}

// For each of the three list operations, four rows: the key absent, null, or an object instead of
// an array all give an empty list, while an array holding a number fails the call. The key "-"
// marks the row where the answer has no key at all.
void TestApiOperations::lists_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<bool>("fails");

    const std::pair<const char *, Call> ops[] = {
        {"rooms", CALL(api.getRooms())},
        {"users", CALL(api.searchUsers("a"))},
        {"messages", CALL(api.getMessages("r"))},
    };
    for (const auto &[key, call] : ops) {
        QTest::addRow("%s missing", key) << call << "-" << QJsonValue() << false;
        QTest::addRow("%s null", key) << call << key << QJsonValue() << false;
        QTest::addRow("%s an object", key)
            << call << key << QJsonValue(QJsonObject{{"id", 1}}) << false;
        QTest::addRow("%s holds a number", key)
            << call << key << QJsonValue(QJsonArray{QJsonObject{{"id", 1}}, 2}) << true;
    }
}

// A failing row must fail with something other than a NetworkError, since the answer itself
// arrived intact.
void TestApiOperations::lists()
{
    QFETCH(Call, call);
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(bool, fails);

    Fixture f;
    // The "-" row sends an empty data object, so that the key is truly missing rather than present
    // with a null value.
    f.server.replyData(key == "-" ? QJsonObject() : QJsonObject{{key, value}});
    const auto outcome = run(call(f.api));
    QVERIFY(outcome.done);
    if (fails) {
        QVERIFY(!outcome.ok());
        QVERIFY(!outcome.isNetworkError());
    } else {
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        QCOMPARE(*outcome.value, QJsonValue(QJsonArray()));
    }
}

// A missing, null or empty code all end in the same error, so the caller never gets an empty room
// code.
void TestApiOperations::createDMRoomNeedsCode_data()
{
    QTest::addColumn<QJsonObject>("answer");
    QTest::newRow("missing") << QJsonObject();
    QTest::newRow("null") << QJsonObject{{"code", QJsonValue()}};
    QTest::newRow("empty") << QJsonObject{{"code", ""}};
}

void TestApiOperations::createDMRoomNeedsCode()
{
    QFETCH(QJsonObject, answer);
    Fixture f;
    f.server.replyData(answer);
    QCOMPARE(run(f.api.createDMRoom(3)).errorText(),
             QStringLiteral("Сервер не вернул код личного чата"));
}

// The match is exact and ignores case, and the first match in the server's order wins: "anna"
// finds "AnNa" (id 2) before "anna" (id 3) and skips "annabel"; "ann" matches no login fully and
// gives no id.
void TestApiOperations::getUserIdByLogin_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QJsonArray>("users");
    QTest::addColumn<std::optional<qint64>>("id");

    const QJsonArray users = QJsonDocument::fromJson(
                                 R"([{"id":1,"login":"annabel"},{"id":2,"login":"AnNa"},
                                     {"id":3,"login":"anna"}])")
                                 .array();
    QTest::newRow("first match ignoring case") << "anna" << users << std::optional<qint64>(2);
    QTest::newRow("query in capitals") << "ANNABEL" << users << std::optional<qint64>(1);
    QTest::newRow("only partial matches") << "ann" << users << std::optional<qint64>();
    QTest::newRow("nothing found") << "zed" << QJsonArray() << std::optional<qint64>();
}

void TestApiOperations::getUserIdByLogin()
{
    QFETCH(QString, login);
    QFETCH(QJsonArray, users);
    QFETCH(std::optional<qint64>, id);

    Fixture f;
    f.server.replyData({{"users", users}});
    const auto outcome = run(f.api.getUserIdByLogin(login));
    QVERIFY(outcome.ok());
    QCOMPARE(*outcome.value, id);
    // The login is sent as the search value unchanged, capitals included; only the comparison
    // ignores case.
    QCOMPARE(f.server.lastRequest().queryValue("search"), login);
}

// The message id is read leniently from text: " 0x1F " is trimmed and read as hex, giving 31.
// Anything that does not parse to a whole number within 64 bits, such as "abc", 2.5 or a
// twenty-digit number, gives 0 rather than an error.
void TestApiOperations::messageId_data()
{
    QTest::addColumn<QJsonValue>("messageId");
    QTest::addColumn<qint64>("id");

    QTest::newRow("number") << QJsonValue(77) << qint64(77);
    QTest::newRow("text") << QJsonValue("77") << qint64(77);
    QTest::newRow("text with blanks and hex") << QJsonValue(" 0x1F ") << qint64(31);
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << qint64(0);
    QTest::newRow("null") << QJsonValue() << qint64(0);
    QTest::newRow("not a number") << QJsonValue("abc") << qint64(0);
    QTest::newRow("fraction") << QJsonValue(2.5) << qint64(0);
    QTest::newRow("beyond 64 bits") << QJsonValue("99999999999999999999") << qint64(0);
}

void TestApiOperations::messageId()
{
    QFETCH(QJsonValue, messageId);
    QFETCH(qint64, id);

    Fixture f;
    QJsonObject data;
    if (!messageId.isUndefined())
        data.insert("message_id", messageId);
    f.server.replyData(data);
    const auto outcome = run(f.api.sendTextMessage("r", "hi"));
    QVERIFY(outcome.ok());
    QCOMPARE(*outcome.value, id);
}

// The first call gets an empty success answer and the second a 403 refusal. The log holds the
// start, room and URL lines for both calls, but the success line only for the first; the room is
// logged raw, with its space, while the URL shows it encoded as +.
void TestApiOperations::clearMessagesLogs()
{
    Fixture f;
    f.server.replyData();
    f.server.replyError("Нет прав", 403);
    LogCapture log;
    QVERIFY(run(f.api.clearMessages("r 1")).ok());
    QCOMPARE(run(f.api.clearMessages("r 1")).errorText(), QStringLiteral("Нет прав [403]"));
    const QString url =
        "🧹 URL: https://" + f.server.host() + "/zelto/api/v2.php?action=messages&code=r+1";
    QCOMPARE(log.lines(),
             (QStringList{"🧹 CLEAR CHAT START", "🧹 ROOM: r 1", url, "✅ CHAT CLEARED",
                          "🧹 CLEAR CHAT START", "🧹 ROOM: r 1", url}));
}

// A core application without a GUI; run needs its event loop for the network requests to proceed.
QTEST_GUILESS_MAIN(TestApiOperations)
#include "tst_api_operations.moc"
