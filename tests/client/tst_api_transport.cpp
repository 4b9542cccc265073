// The transport of ApiClient against a scripted HTTPS peer: query encoding, headers, the
// response envelope with its charset rules, and the failures of the HTTP client itself.
#include "client/api_test_kit.h"
#include "support/fake_secure_store.h"
#include "support/test_server.h"

#include <QJsonDocument>
#include <QTcpServer>
#include <QTest>

#include <memory>

using namespace zelto;
using namespace zelto::api;
using namespace zelto::test;

namespace {

// One scripted server, one store and one client talking to it.
struct Fixture
{
    // Declared before api so it is constructed before the client's constructor reads its host and
    // SSL settings; members are initialized in declaration order and destroyed in reverse, so api
    // goes first.
    TestServer server;
    // The client receives a pointer to this store, so the store must outlive api; the reverse
    // destruction order guarantees that.
    FakeSecureStore store;
    // A unique_ptr lets a test destroy the client with reset() while a request is in flight, with
    // the server and store still alive.
    std::unique_ptr<ApiClient> api;

    // Points the client at the scripted server's host and uses the SSL configuration the server
    // provides for clients, so the handshake with the test server can succeed.
    Fixture()
        : api(std::make_unique<ApiClient>(ServerSettings{server.host(), server.clientSsl()},
                                          &store))
    {}

    // The default query is the single pair action=test; apiUrl builds the full HTTPS URL the
    // client itself would request.
    QUrl url(const ServerSettings::Query &query = {{"action", "test"}}) const
    {
        return ApiClientTestAccess::apiUrl(*api, query);
    }
    // Runs one request to the default URL until it finishes and returns its Outcome. The body
    // stays absent unless one is given, which lets bodies() check that nothing is sent.
    Outcome<QJsonObject> call(const QString &method,
                              std::optional<ApiClientTestAccess::Fields> body = std::nullopt)
    {
        return run(ApiClientTestAccess::request(*api, method, url(), std::move(body)));
    }
};

// Compact output has no whitespace, so data objects can be compared as text, for example {"a":1}.
QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A port on which nothing listens.
quint16 closedPort()
{
    // Binds an ephemeral localhost port, reads its number and closes the socket again, so nothing
    // listens on the returned port.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace

// Each _data slot supplies the rows that the slot of the same name reads with QFETCH.
class TestApiTransport : public QObject
{
    Q_OBJECT

private slots:
    void encodeQueryComponent_data();
    void encodeQueryComponent();
    void urlsKeepTheirEncoding();
    void queryReachesTheServerAsBuilt();

    void headers_data();
    void headers();
    void bodies_data();
    void bodies();

    void envelope_data();
    void envelope();
    void charsets_data();
    void charsets();
    void invalidJsonIsLogged();

    void unsupportedMethod_data();
    void unsupportedMethod();
    void connectionRefusedIsNetworkError();
    void untrustedCertificateIsNetworkError();
    void droppedConnectionIsNetworkError();
    void disposedClientRefusesNewRequests();
    void destroyedClientNeverResumesItsCallers();
    void destroyedClientLeavesOtherClientsRequests();
};

// A blank becomes '+', so a literal '+' must become %2B. '%' itself becomes %25, so text that
// already looks encoded, such as %2B, is not taken as an escape. Non-ASCII text is encoded as its
// UTF-8 bytes with one %XX each, so two Cyrillic letters give four escapes.
void TestApiTransport::encodeQueryComponent_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("encoded");

    QTest::newRow("unreserved") << "AZaz09-._~"
                                << "AZaz09-._~";
    QTest::newRow("blank") << "a b"
                           << "a+b";
    QTest::newRow("plus") << "a+b"
                          << "a%2Bb";
    QTest::newRow("percent text") << "%2B"
                                  << "%252B";
    QTest::newRow("delimiters") << "/?&=#:@"
                                << "%2F%3F%26%3D%23%3A%40";
    QTest::newRow("sub-delimiters") << "!*'()"
                                    << "%21%2A%27%28%29";
    QTest::newRow("cyrillic") << "Жё"
                              << "%D0%96%D1%91";
    QTest::newRow("emoji") << "😀"
                           << "%F0%9F%98%80";
    // The variation selector after the heart is a separate code point and is encoded too, giving
    // six escapes rather than three.
    QTest::newRow("heart with selector") << "❤️"
                                         << "%E2%9D%A4%EF%B8%8F";
    QTest::newRow("line break") << "a\nb"
                                << "a%0Ab";
    QTest::newRow("empty") << ""
                           << "";
}

void TestApiTransport::encodeQueryComponent()
{
    QFETCH(QString, value);
    QFETCH(QString, encoded);
    QCOMPARE(api::encodeQueryComponent(value), encoded);
}

void TestApiTransport::urlsKeepTheirEncoding()
{
    // No SSL configuration is needed because no connection is made; only URL building is checked.
    const ServerSettings settings{QStringLiteral("example.org:8443"), {}};
    // The value 'a+b %2B c' must come out as a%2Bb+%252B+c, so QUrl must not normalize the '+' or
    // the '%2B' that the component encoding produced.
    const QUrl url = settings.httpsUrl(QStringLiteral("/zelto/api/v2.php"),
                                       {{"action", "users"}, {"search", "a+b %2B c"}});
    QCOMPARE(url.toEncoded(), QByteArray("https://example.org:8443/zelto/api/v2.php"
                                         "?action=users&search=a%2Bb+%252B+c"));
    // Without a query, no '?' is appended.
    QCOMPARE(settings.httpsUrl(QStringLiteral("/x")).toEncoded(),
             QByteArray("https://example.org:8443/x"));
    QCOMPARE(settings.wssUrl(QStringLiteral("/zelto/ws")).toEncoded(),
             QByteArray("wss://example.org:8443/zelto/ws"));
}

// End to end: the raw query bytes the server records must match the built encoding, and the
// server's own decoding must give back the original text, emoji included.
void TestApiTransport::queryReachesTheServerAsBuilt()
{
    Fixture f;
    f.server.replyData();
    const QUrl url = f.url({{"action", "users"}, {"search", "a+b %2B 😀"}, {"n", "42"}});
    QVERIFY(run(ApiClientTestAccess::request(*f.api, "GET", url)).ok());
    const RecordedRequest seen = f.server.lastRequest();
    QCOMPARE(seen.path, QStringLiteral("/zelto/api/v2.php"));
    // '+' stands for a blank only because the literal '+' was sent as %2B; the next line proves
    // that the round trip restores it.
    QCOMPARE(seen.rawQuery, QByteArray("action=users&search=a%2Bb+%252B+%F0%9F%98%80&n=42"));
    QCOMPARE(seen.queryValue("search"), QStringLiteral("a+b %2B 😀"));
}

// Each of the four methods gets three token states. A stored token yields 'Bearer ' followed by
// the token, while an unset key and a stored empty string both yield no Authorization header at
// all.
void TestApiTransport::headers_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<std::optional<QString>>("token");
    QTest::addColumn<QByteArray>("authorization"); // empty: no header expected

    const std::optional<QString> none;
    // The initializer list holds C strings; each is converted to a QString for the loop variable.
    for (const QString method : {"GET", "POST", "PUT", "DELETE"}) {
        const QByteArray m = method.toLatin1();
        QTest::addRow("%s with token", m.constData())
            << method << std::optional<QString>("tok.en-1") << QByteArray("Bearer tok.en-1");
        QTest::addRow("%s without token", m.constData()) << method << none << QByteArray();
        QTest::addRow("%s with empty token", m.constData())
            << method << std::optional<QString>("") << QByteArray();
    }
}

void TestApiTransport::headers()
{
    QFETCH(QString, method);
    QFETCH(std::optional<QString>, token);
    QFETCH(QByteArray, authorization);

    Fixture f;
    // Only rows with a token write to the store. For std::nullopt the key stays unset, which
    // differs from storing an empty string.
    if (token)
        f.store.setValue(QString::fromLatin1(ApiClient::TokenKey), *token);
    // The server is scripted to answer with data, so the call succeeds and its request is
    // recorded.
    f.server.replyData();
    QVERIFY(f.call(method).ok());

    const RecordedRequest seen = f.server.lastRequest();
    QCOMPARE(seen.method, method.toLatin1());
    QCOMPARE(seen.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(seen.header("Accept"), QByteArray("application/json"));
    // value_or turns a missing header into an empty array, so this check alone cannot tell an
    // absent header from an empty one; the hasHeader check below does.
    QCOMPARE(seen.header("Authorization").value_or(QByteArray()), authorization);
    QCOMPARE(seen.hasHeader("Authorization"), !authorization.isEmpty());
    // The token is read for every request, not cached.
    QCOMPARE(f.store.readCount(), 1);
}

// The expected text keeps the order in which the fields were inserted (z before a), whereas a
// QJsonObject would sort its keys, so Fields must serialize in insertion order. null and true must
// keep their JSON types. GET is only tested without a body, while DELETE must send a body when
// given one.
void TestApiTransport::bodies_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<bool>("withBody");
    QTest::addColumn<QByteArray>("sent");

    const QByteArray text = R"({"z":"Жё 😀","a":5,"m":null,"t":true})";
    QTest::newRow("GET") << "GET" << false << QByteArray();
    QTest::newRow("POST with body") << "POST" << true << text;
    QTest::newRow("PUT with body") << "PUT" << true << text;
    QTest::newRow("DELETE with body") << "DELETE" << true << text;
    QTest::newRow("POST without body") << "POST" << false << QByteArray();
    QTest::newRow("DELETE without body") << "DELETE" << false << QByteArray();
}

void TestApiTransport::bodies()
{
    QFETCH(QString, method);
    QFETCH(bool, withBody);
    QFETCH(QByteArray, sent);

    Fixture f;
    f.server.replyData();
    // The body stays nullopt unless withBody is set, which is distinct from sending an empty
    // object.
    std::optional<ApiClientTestAccess::Fields> body;
    if (withBody)
        body = ApiClientTestAccess::Fields{
            {"z", "Жё 😀"}, {"a", 5}, {"m", QJsonValue::Null}, {"t", true}};
    QVERIFY(f.call(method, body).ok());

    const RecordedRequest seen = f.server.lastRequest();
    // When no body is given, zero bytes must arrive.
    QCOMPARE(seen.body, sent);
    // The JSON text goes out as UTF-8 with no charset added to the type.
    QCOMPARE(seen.header("Content-Type"), QByteArray("application/json"));
}

// Only a JSON boolean true counts as success, whatever the HTTP status, and data is returned only
// when it is an object, otherwise {}. On failure the text is error.message, followed by ' [code]'
// when code is present and not null. A missing or null message falls back to a fixed unknown-error
// text. Without an error object, the text names the HTTP status. A body that is not a JSON object
// gives the invalid-JSON text with the status.
void TestApiTransport::envelope_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("expected"); // data as compact JSON, or the error message

    // %1 is filled with the HTTP status of the row, for example 502 for the HTML reply.
    const QString invalid = QStringLiteral("Сервер вернул некорректный JSON (%1)");
    QTest::newRow("data") << 200 << QByteArray(R"({"success":true,"data":{"a":1}})") << true
                          << R"({"a":1})";
    QTest::newRow("no data") << 200 << QByteArray(R"({"success":true})") << true << "{}";
    QTest::newRow("data is a list")
        << 200 << QByteArray(R"({"success":true,"data":[1,2]})") << true << "{}";
    QTest::newRow("404 with success")
        << 404 << QByteArray(R"({"success":true,"data":{"b":"x"}})") << true << R"({"b":"x"})";
    QTest::newRow("500 with success") << 500 << QByteArray(R"({"success":true})") << true << "{}";
    // The string "true" and the number 1 are not the boolean true, so these rows fail with the
    // status-based text.
    QTest::newRow("success as text")
        << 200 << QByteArray(R"({"success":"true","data":{"a":1}})") << false << "Ошибка API (200)";
    QTest::newRow("success as 1") << 200 << QByteArray(R"({"success":1})") << false
                                  << "Ошибка API (200)";
    QTest::newRow("message and code")
        << 200 << QByteArray(R"({"success":false,"error":{"message":"Нет доступа","code":403}})")
        << false << "Нет доступа [403]";
    QTest::newRow("message and text code")
        << 400 << QByteArray(R"({"success":false,"error":{"message":"m","code":"E_1"}})") << false
        << "m [E_1]";
    QTest::newRow("message and null code")
        << 200 << QByteArray(R"({"success":false,"error":{"message":"m","code":null}})") << false
        << "m";
    QTest::newRow("message only") << 200
                                  << QByteArray(R"({"success":false,"error":{"message":"m"}})")
                                  << false << "m";
    // A numeric message is turned into text: 5.5 becomes "5.5".
    QTest::newRow("numeric message")
        << 200 << QByteArray(R"({"success":false,"error":{"message":5.5}})") << false << "5.5";
    QTest::newRow("code only") << 200 << QByteArray(R"({"success":false,"error":{"code":7}})")
                               << false << "Неизвестная ошибка [7]";
    QTest::newRow("null message") << 200
                                  << QByteArray(R"({"success":false,"error":{"message":null}})")
                                  << false << "Неизвестная ошибка";
    QTest::newRow("empty error") << 200 << QByteArray(R"({"success":false,"error":{}})") << false
                                 << "Неизвестная ошибка";
    QTest::newRow("no error, 500")
        << 500 << QByteArray(R"({"success":false})") << false << "Ошибка API (500)";
    QTest::newRow("error not an object")
        << 403 << QByteArray(R"({"error":"denied"})") << false << "Ошибка API (403)";
    QTest::newRow("array") << 200 << QByteArray("[1,2]") << false << invalid.arg(200);
    QTest::newRow("empty body") << 200 << QByteArray() << false << invalid.arg(200);
    QTest::newRow("number") << 200 << QByteArray("5") << false << invalid.arg(200);
    QTest::newRow("html, 502") << 502 << QByteArray("<html>bad gateway</html>") << false
                               << invalid.arg(502);
    QTest::newRow("truncated") << 200 << QByteArray(R"({"success":true)") << false
                               << invalid.arg(200);
}

void TestApiTransport::envelope()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, success);
    QFETCH(QString, expected);

    Fixture f;
    // replyRaw sends exactly this status, body and header, so the client's parsing is tested
    // without any help from the test kit.
    f.server.replyRaw(status, body, {{"Content-Type", "application/json"}});
    const auto outcome = f.call("GET");
    // Failure rows must also finish; done is checked before ok() can be trusted.
    QVERIFY(outcome.done);
    if (success) {
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        // The value is dereferenced only after ok() has been verified.
        QCOMPARE(QString::fromUtf8(compact(*outcome.value)), expected);
    } else {
        QVERIFY(!outcome.ok());
        // These failures come from a response that did arrive, so they must not be reported as
        // network errors.
        QVERIFY(!outcome.isNetworkError());
        QCOMPARE(outcome.errorText(), expected);
    }
}

// application/json, matched in any letter case, defaults to UTF-8. An explicit charset, quoted or
// not and in any case, overrides the type, so text/plain with UTF-8 decodes as UTF-8. text/plain
// alone, a missing or empty Content-Type, and koi8-r all fall back to Latin-1. UTF-8 and US-ASCII
// decoding are strict: bad, cut or overlong sequences and bytes above 0x7F make the body invalid
// JSON instead of being replaced.
void TestApiTransport::charsets_data()
{
    QTest::addColumn<QByteArray>("contentType"); // "-": no Content-Type header at all
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message"); // the decoded error message; empty: invalid JSON

    // The message is spliced in as raw bytes, so each row controls exactly which bytes the client
    // has to decode.
    const auto failure = [](const QByteArray &message) {
        return QByteArray(R"({"success":false,"error":{"message":")") + message + "\"}}";
    };
    const QByteArray utf8 = QStringLiteral("Привет é").toUtf8();
    // Each UTF-8 byte is read as one Latin-1 character; this is what the client yields when it
    // decodes UTF-8 as Latin-1. Each Cyrillic letter and the é turn into two characters.
    const QString asLatin1 = QString::fromLatin1(utf8);
    // In Latin-1 the é is a single byte above 0x7F, which is not valid UTF-8 on its own.
    const QByteArray latin1 = QStringLiteral("café").toLatin1();

    QTest::newRow("json without charset is UTF-8")
        << QByteArray("application/json") << failure(utf8) << "Привет é";
    QTest::newRow("json type in capitals")
        << QByteArray("Application/JSON") << failure(utf8) << "Привет é";
    QTest::newRow("explicit utf-8")
        << QByteArray("application/json; charset=utf-8") << failure(utf8) << "Привет é";
    QTest::newRow("quoted upper-case UTF-8")
        << QByteArray("text/plain;charset=\"UTF-8\"") << failure(utf8) << "Привет é";
    QTest::newRow("text/plain without charset is Latin-1")
        << QByteArray("text/plain") << failure(utf8) << asLatin1;
    QTest::newRow("no content type is Latin-1") << QByteArray("-") << failure(utf8) << asLatin1;
    QTest::newRow("empty content type is Latin-1") << QByteArray("") << failure(utf8) << asLatin1;
    QTest::newRow("unknown charset is Latin-1")
        << QByteArray("application/json; charset=koi8-r") << failure(utf8) << asLatin1;
    QTest::newRow("explicit iso-8859-1")
        << QByteArray("application/json; charset=iso-8859-1") << failure(latin1) << "café";
    QTest::newRow("latin1 alias") << QByteArray("application/json;charset=latin1")
                                  << failure(latin1) << "café";
    QTest::newRow("us-ascii, plain ASCII")
        << QByteArray("application/json; charset=us-ascii") << failure("ok") << "ok";
    QTest::newRow("ascii alias") << QByteArray("application/json; charset=ASCII") << failure("ok")
                                 << "ok";
    QTest::newRow("us-ascii rejects bytes above 0x7F")
        << QByteArray("application/json; charset=us-ascii") << failure(latin1) << QString();
    QTest::newRow("utf-8 rejects invalid bytes")
        << QByteArray("application/json; charset=utf-8") << failure("caf\xe9") << QString();
    QTest::newRow("json default rejects invalid bytes")
        << QByteArray("application/json") << failure("\xff\xfe") << QString();
    QTest::newRow("utf-8 rejects a cut sequence")
        << QByteArray("application/json") << failure("\xd0") << QString();
    QTest::newRow("utf-8 rejects an overlong slash")
        << QByteArray("application/json") << failure("\xc0\xaf") << QString();
}

void TestApiTransport::charsets()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);

    Fixture f;
    HeaderList headers;
    // "-" omits the header entirely, unlike the row whose value is an empty string.
    if (contentType != "-")
        headers.append({"Content-Type", contentType});
    f.server.replyRaw(200, body, headers);
    const auto outcome = f.call("GET");
    // Every row carries a failure envelope, so ok() is always false and the decoded message is
    // read from errorText().
    QVERIFY(outcome.done && !outcome.ok());
    // An empty expected message stands for the invalid-JSON text.
    if (message.isEmpty())
        QCOMPARE(outcome.errorText(), QStringLiteral("Сервер вернул некорректный JSON (200)"));
    else
        QCOMPARE(outcome.errorText(), message);
}

// Besides returning the error, the client logs one line with the status and the raw body.
// LogCapture exists before the call so it catches that line, and the comparison allows exactly one
// such line.
void TestApiTransport::invalidJsonIsLogged()
{
    Fixture f;
    f.server.replyRaw(502, "<html>Bad Gateway</html>", {{"Content-Type", "text/html"}});
    LogCapture log;
    const auto outcome = f.call("GET");
    QCOMPARE(outcome.errorText(), QStringLiteral("Сервер вернул некорректный JSON (502)"));
    QCOMPARE(log.linesStartingWith({"❌"}),
             QStringList{QStringLiteral("❌ INVALID JSON [502]: <html>Bad Gateway</html>")});
}

// Method names are matched exactly, so PATCH, a lower-case get and an empty name are all refused.
void TestApiTransport::unsupportedMethod_data()
{
    QTest::addColumn<QString>("method");
    QTest::newRow("PATCH") << "PATCH";
    QTest::newRow("lower-case get") << "get";
    QTest::newRow("empty") << "";
}

void TestApiTransport::unsupportedMethod()
{
    QFETCH(QString, method);
    Fixture f;
    const auto outcome = f.call(method);
    QVERIFY(outcome.done);
    // The method is appended as given, so the empty row expects only the prefix.
    QCOMPARE(outcome.errorText(), QStringLiteral("Unsupported HTTP method: ") + method);
    QVERIFY(!outcome.isNetworkError());
    // The headers (and with them the token) are built before the method is looked at.
    QCOMPARE(f.store.readCount(), 1);
    // A refused method never reaches the network.
    QCOMPARE(f.server.requestCount(), 0);
}

void TestApiTransport::connectionRefusedIsNetworkError()
{
    FakeSecureStore store;
    // This test has its own client because no server is needed: the host names a port on which
    // nothing listens, so the connection is refused before any TLS exchange.
    ApiClient api(ServerSettings{QStringLiteral("127.0.0.1:%1").arg(closedPort()), {}}, &store);
    const auto outcome =
        run(ApiClientTestAccess::request(api, "GET", ApiClientTestAccess::apiUrl(api, {})));
    QVERIFY(outcome.done);
    QVERIFY(outcome.isNetworkError());
    // The user reads Russian, not Qt's own English text.
    QCOMPARE(outcome.errorText(), QStringLiteral("Сервер Zelto недоступен: соединение отклонено"));
}

void TestApiTransport::untrustedCertificateIsNetworkError()
{
    TestServer server;
    FakeSecureStore store;
    // The system's trust store alone does not know the test CA: verification must refuse.
    ApiClient api(ServerSettings{server.host(), QSslConfiguration::defaultConfiguration()}, &store);
    // The server would answer every request with data, so a request count of zero below shows that
    // the request stopped at certificate verification.
    server.always({}, Answer::data());
    const auto outcome =
        run(ApiClientTestAccess::request(api, "GET", ApiClientTestAccess::apiUrl(api, {})));
    QVERIFY(outcome.done);
    QVERIFY(outcome.isNetworkError());
    QCOMPARE(outcome.errorText(),
             QStringLiteral("Не удалось установить защищённое соединение с сервером Zelto"));
    QCOMPARE(server.requestCount(), 0);
}

void TestApiTransport::droppedConnectionIsNetworkError()
{
    Fixture f;
    // Every request gets a dropped connection instead of an answer; a POST with a body must fail
    // the same way.
    f.server.always({}, Answer::dropped());
    const auto outcome = f.call("POST", ApiClientTestAccess::Fields{{"a", 1}});
    QVERIFY(outcome.done);
    QVERIFY(outcome.isNetworkError());
    QCOMPARE(outcome.errorText(), QStringLiteral("Сервер Zelto разорвал соединение"));
    // The text is the client's own, without the prefix of the program's errors.
    try {
        // outcome.error holds the failure as an exception pointer; rethrowing it lets the catch
        // inspect it as an AppError.
        std::rethrow_exception(outcome.error);
    } catch (const AppError &e) {
        QCOMPARE(e.toString(), e.message());
    }
}

void TestApiTransport::disposedClientRefusesNewRequests()
{
    Fixture f;
    // The first call succeeds, so the server count of 1 checked below comes from before dispose().
    f.server.replyData({{"first", 1}});
    QVERIFY(f.call("GET").ok());
    f.api->dispose();
    const auto outcome = f.call("GET");
    QVERIFY(outcome.done);
    // After dispose() a request fails as a network error without reaching the server.
    QVERIFY(outcome.isNetworkError());
    QCOMPARE(f.server.requestCount(), 1);
}

void TestApiTransport::destroyedClientNeverResumesItsCallers()
{
    Fixture f;
    Hold hold;
    // The answer is held back until hold.release(), which keeps the request in flight while the
    // client is destroyed.
    f.server.enqueue(Answer::data().heldBy(hold));
    Outcome<QJsonObject> outcome;
    QEventLoop loop;
    // drive starts the request and writes its result into outcome without blocking, so the test
    // can act while the request is in flight.
    detail::drive(ApiClientTestAccess::request(*f.api, "GET", f.url()), &outcome, &loop);
    // The client is destroyed only after the server has the request, so the request is really
    // pending at that moment.
    QVERIFY(f.server.waitForRequests(1));
    f.api.reset();
    // The held answer goes out after the client is gone, to check whether anything still resumes.
    hold.release();
    // Processes events for 50 ms so that any resumption would have happened before the check.
    QTest::qWait(50);
    // The caller stays suspended instead of resuming into an owner that is going away.
    QVERIFY(!outcome.done);
}

void TestApiTransport::destroyedClientLeavesOtherClientsRequests()
{
    // Clients share one connection pool; going away cuts off only one's own requests.
    Fixture f;
    // A second client for the same server and store; its requests are in flight alongside those of
    // the first.
    auto other = std::make_unique<ApiClient>(ServerSettings{f.server.host(), f.server.clientSsl()},
                                             &f.store);
    Hold hold;
    // Both answers wait on the same hold, so a single release frees them together, after the
    // second client is gone.
    f.server.enqueue(Answer::data().heldBy(hold));
    f.server.enqueue(Answer::data().heldBy(hold));
    Outcome<QJsonObject> first, second;
    QEventLoop loop;
    detail::drive(ApiClientTestAccess::request(*f.api, "GET", f.url()), &first, &loop);
    detail::drive(ApiClientTestAccess::request(*other, "GET", f.url()), &second, &loop);
    // Both requests must be pending at the server before the second client is destroyed.
    QVERIFY(f.server.waitForRequests(2));
    other.reset();
    hold.release();
    // QTRY_VERIFY keeps processing events until the surviving client's request completes.
    QTRY_VERIFY(first.done);
    QVERIFY(first.ok());
    // Waits a further 50 ms so that a late resumption of the destroyed client's caller would show.
    QTest::qWait(50);
    QVERIFY(!second.done);
}

// Runs the tests with a non-GUI application object. The moc include is needed because the Q_OBJECT
// class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestApiTransport)
#include "tst_api_transport.moc"
