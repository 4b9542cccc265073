// The HTTPS/1.1 layer on its own, with a scripted handler: keep-alive and pipelining in order,
// refusals decided from the head (and answered readably while the body is dropped), bodies
// streamed to a file, files streamed out, gzip, time-outs, and the WebSocket hand-over.

#include "server_test_kit.h"

#include "http/gzip.h"
#include "http/http_server.h"
#include "http/local_ca.h"
#include "http/tls_context.h"
#include "http/web_socket.h"

#include "support/raw_tls_client.h"

#include <QCoro/QCoroTimer>
#include <QSslSocket>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

using namespace zelto::server;
using namespace zelto::server::http;
using zelto::server::testkit::waitUntil;
using zelto::test::RawTlsClient;

namespace {

// Answers every request from a function, after an optional delay per path.
class ScriptedHandler : public RequestHandler
{
public:
    // Returned unchanged from planBody, so a test sets the body limit, file spooling or a refusal
    // before start().
    BodyPlan plan;
    // The default answer echoes the method, the target and the body size, e.g. "POST /post 5", so
    // tests can tell pipelined answers apart.
    std::function<HttpResponse(const HttpRequest &)> answer = [](const HttpRequest &r) {
        HttpResponse response;
        response.contentType = "text/plain";
        response.body = r.method + ' ' + r.target + ' ' + QByteArray::number(r.body.size());
        return response;
    };
    // Delay in milliseconds per request path; an absent or zero entry answers at once.
    QHash<QString, int> delayMs;
    // Every request that reached handle(). Tests check that it stays empty when the server refuses
    // from the head or from the plan.
    QList<HttpRequest> seen;
    // Statuses in logging order, including refusals that never reach handle().
    QList<int> logged;

    BodyPlan planBody(const HttpRequest &) override { return plan; }
    QCoro::Task<HttpResponse> handle(HttpRequest request) override
    {
        seen.append(request);
        if (const int delay = delayMs.value(request.path); delay > 0) {
            // co_await suspends rather than blocks, so the event loop keeps running during the
            // delay.
            co_await QCoro::sleepFor(std::chrono::milliseconds(delay));
        }
        co_return answer(request);
    }
    void logRequest(const HttpRequest &, int status, qint64) override { logged.append(status); }
};

struct RawResponse
{
    // Taken from the second word of the status line; it stays 0 until parsed.
    int status = 0;
    QHash<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
};

// A bare TLS client that writes raw bytes and parses the answers it gets back.
class RawClient
{
public:
    // Blocks in waitUntil until the handshake finishes or the server closes. readyRead appends
    // every arrival to received.
    RawClient(quint16 port, const QSslConfiguration &ssl)
    {
        socket.setSslConfiguration(ssl);
        QObject::connect(&socket, &QSslSocket::readyRead, &socket,
                         [this] { received += socket.readAll(); });
        QObject::connect(&socket, &QSslSocket::disconnected, &socket, [this] { closed = true; });
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        waitUntil([this] { return socket.isEncrypted() || closed; });
    }

    // Complete answers parsed so far, interim 100 answers included.
    QList<RawResponse> parse() const
    {
        // Re-parses received from the start on each call, so earlier answers are returned again
        // each time.
        QList<RawResponse> out;
        qsizetype pos = 0;
        while (true) {
            const qsizetype end = received.indexOf("\r\n\r\n", pos);
            // An unfinished head stops parsing, and the partial answer is left for a later call.
            if (end < 0) {
                break;
            }
            RawResponse r;
            // Splits on LF only, so each line keeps its CR, which trimmed() removes. The status is
            // the second space-separated word, e.g. "HTTP/1.1 200 OK" gives 200.
            const QList<QByteArray> lines = received.mid(pos, end - pos).split('\n');
            r.status = lines.first().split(' ').value(1).toInt();
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                r.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                 lines[i].mid(colon + 1).trimmed());
            }
            // A missing Content-Length reads as 0, so interim answers such as 100 Continue parse
            // as having no body.
            const qint64 length = r.headers.value("content-length").toLongLong();
            // The answer is incomplete until end + 4 + length bytes have arrived; parsing stops
            // there rather than return a short body.
            if (received.size() < end + 4 + length) {
                break;
            }
            r.body = received.mid(end + 4, length);
            pos = end + 4 + length;
            out.append(r);
        }
        return out;
    }
    QList<RawResponse> waitResponses(int count, int timeoutMs = 5000)
    {
        // Parsing again only when more arrived keeps large answers cheap to wait for.
        qsizetype seen = -1;
        qsizetype complete = 0;
        waitUntil(
            [&] {
                if (received.size() != seen) {
                    seen = received.size();
                    complete = parse().size();
                }
                return complete >= count;
            },
            timeoutMs);
        return parse();
    }
    // Returns false if the server has not closed within the time-out.
    bool waitClosed(int timeoutMs = 5000)
    {
        return waitUntil([this] { return closed; }, timeoutMs);
    }

    QSslSocket socket;
    QByteArray received;
    bool closed = false;
};

// A GET head with a Host line and any extra header lines, ended by the blank line.
QByteArray get(const QByteArray &path, const QByteArray &extra = {})
{
    return "GET " + path + " HTTP/1.1\r\nHost: x\r\n" + extra + "\r\n";
}

// Upgrade fields without any Connection header, so each test picks its own Connection line.
const QByteArray UpgradeHeaders = "Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";

} // namespace

class TestHttpServer : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Built once in initTestCase from the local certificate and key, and reused by every server.
    std::unique_ptr<TlsContext> m_serverTls;
    // Client configuration that trusts the local CA file, from testkit::trusting.
    QSslConfiguration m_clientTls;
    ScriptedHandler *m_handler = nullptr;
    HttpServer *m_server = nullptr;

    // tempDir points inside the test directory, where bodyThatCannotBeStoredIsAServerError counts
    // leftover files. Port 0 lets the system pick a free port, read back through port().
    void start(HttpServer::Settings settings = {})
    {
        settings.tempDir = m_dir.path() + QStringLiteral("/tmp");
        m_server = new HttpServer(m_handler, settings, this);
        QString error;
        QVERIFY2(m_server->listen(QHostAddress::LocalHost, 0, m_serverTls.get(), &error),
                 qPrintable(error));
    }
    // Clients are tracked so that cleanup deletes them before the server and the handler.
    RawClient *client()
    {
        auto *c = new RawClient(m_server->port(), m_clientTls);
        m_clients.append(c);
        return c;
    }
    QList<RawClient *> m_clients;

private slots:
    // Certificates are created once per run in the temporary directory and shared by every test.
    void initTestCase()
    {
        LocalCertificates certs;
        QString error;
        QVERIFY(ensureLocalCertificates(m_dir.path() + QStringLiteral("/tls"), &certs, &error));
        m_serverTls = TlsContext::fromPem(certs.certFile, certs.keyFile, &error);
        QVERIFY2(m_serverTls, qPrintable(error));
        m_clientTls = zelto::server::testkit::trusting(certs.caFile);
    }

    // Each test gets a fresh handler, so plan, answer, delays and records never carry over. The
    // server is built only when the test calls start().
    void init()
    {
        m_handler = new ScriptedHandler;
        m_server = nullptr;
    }

    // Clients go first, then the server, then the handler last, since the server was given a
    // pointer to it.
    void cleanup()
    {
        qDeleteAll(m_clients);
        m_clients.clear();
        delete m_server;
        delete m_handler;
    }

    void pipelinedRequestsAreAnsweredInOrder()
    {
        start();
        // /slow is delayed 50 ms yet sent first, so the answers must come in request order, not in
        // the order they finish.
        m_handler->delayMs.insert(QStringLiteral("/slow"), 50);
        RawClient *c = client();
        // Three requests in one write; the POST has no Host line, and its body is the final 5
        // bytes.
        c->socket.write(get("/slow") + get("/fast?x=1") +
                        "POST /post HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello");
        const auto responses = c->waitResponses(3);
        QCOMPARE(responses.size(), 3);
        QCOMPARE(responses[0].body, QByteArray("GET /slow 0"));
        QCOMPARE(responses[1].body, QByteArray("GET /fast?x=1 0"));
        QCOMPARE(responses[2].body, QByteArray("POST /post 5"));
        QCOMPARE(responses[2].headers.value("connection"), QByteArray("keep-alive"));
        QCOMPARE(responses[0].headers.value("x-content-type-options"), QByteArray("nosniff"));
        QVERIFY(!c->closed);
        // One log entry per request, each with status 200.
        QCOMPARE(m_handler->logged, (QList<int>{200, 200, 200}));
    }

    void closeWhenAsked_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("Connection: close") << get("/", "Connection: close\r\n");
        // HTTP/1.0 without keep-alive must also close after the answer.
        QTest::newRow("HTTP/1.0") << QByteArray("GET / HTTP/1.0\r\n\r\n");
    }

    void closeWhenAsked()
    {
        QFETCH(QByteArray, request);
        start();
        RawClient *c = client();
        c->socket.write(request);
        QCOMPARE(c->waitResponses(1).value(0).headers.value("connection"), QByteArray("close"));
        QVERIFY(c->waitClosed());
    }

    void headRequestHasNoBody()
    {
        start();
        RawClient *c = client();
        // A HEAD followed by a GET on one connection: any body sent for the HEAD would land in
        // front of the GET's answer.
        c->socket.write("HEAD /x HTTP/1.1\r\n\r\n" + get("/y"));
        QVERIFY(waitUntil([&] { return c->received.contains("GET /y 0"); }));
        QVERIFY(c->received.startsWith("HTTP/1.1 200 OK\r\n"));
        QVERIFY(c->received.contains("Content-Length: 8\r\n"));
        // The HEAD's echo text must not appear anywhere in what arrived; only its head is sent.
        QVERIFY(!c->received.contains("HEAD /x"));
    }

    void refusalsFromTheHead_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        // Each row is refused from the head alone. The test expects an error JSON, a close, no
        // handler call, and one log entry per row.
        QTest::newRow("garbage") << QByteArray("HELLO THERE\r\n\r\n") << 400;
        QTest::newRow("lower-case method") << QByteArray("get / HTTP/1.1\r\n\r\n") << 400;
        QTest::newRow("absolute target") << QByteArray("GET http://x/ HTTP/1.1\r\n\r\n") << 400;
        QTest::newRow("folded header") << QByteArray("GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n") << 400;
        // A chunked body gets 411, asking for Content-Length framing instead.
        QTest::newRow("chunked")
            << QByteArray(
                   "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n")
            << 411;
        // The length must be plain digits: "1e3" and "-1" are both refused with 400.
        QTest::newRow("bad length")
            << QByteArray("POST / HTTP/1.1\r\nContent-Length: 1e3\r\n\r\n") << 400;
        QTest::newRow("negative length")
            << QByteArray("POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n") << 400;
        // A 20000-byte header line makes the head too large, and it is answered with 431.
        QTest::newRow("huge head") << "GET / HTTP/1.1\r\nX: " + QByteArray(20000, 'x') + "\r\n\r\n"
                                   << 431;
        // Against the 1000-byte limit set below, an announced 2000 is refused with 413 before any
        // body is sent.
        QTest::newRow("body over limit")
            << QByteArray("POST / HTTP/1.1\r\nContent-Length: 2000\r\n\r\n") << 413;
    }

    void refusalsFromTheHead()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        // The limit applies to every row; only "body over limit" passes it.
        m_handler->plan.limit = 1000;
        start();
        RawClient *c = client();
        c->socket.write(request);
        const auto responses = c->waitResponses(1);
        QCOMPARE(responses.value(0).status, status);
        QVERIFY(QJsonDocument::fromJson(responses.value(0).body)
                    .object()
                    .contains(QStringLiteral("error")));
        QCOMPARE(responses.value(0).headers.value("connection"), QByteArray("close"));
        QVERIFY(m_handler->seen.isEmpty());
        QCOMPARE(m_handler->logged, QList<int>{status});
    }

    void refusedBodyIsReadAndDroppedSoTheAnswerArrives()
    {
        // A 10-byte limit against a 300 KiB announced body: the 413 comes right after the head,
        // and it carries the plan's own message.
        m_handler->plan.limit = 10;
        m_handler->plan.tooLargeMessage = QStringLiteral("Файл слишком большой");
        start();
        RawClient *c = client();
        const QByteArray body(300 * 1024, 'b');
        c->socket.write("POST /up HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size()) +
                        "\r\n\r\n");
        const auto responses = c->waitResponses(1);
        QCOMPARE(responses.value(0).status, 413);
        QCOMPARE(QJsonDocument::fromJson(responses.value(0).body)["error"]["message"].toString(),
                 QStringLiteral("Файл слишком большой"));
        // The connection stays open while the announced body is still coming, then closes.
        c->socket.write(body.left(100 * 1024));
        QTest::qWait(50);
        QVERIFY(!c->closed);
        c->socket.write(body.mid(100 * 1024));
        QVERIFY(c->waitClosed());
        QVERIFY(m_handler->seen.isEmpty());
    }

    void refusalFromThePlan()
    {
        // The plan's refusal answers in place of the handler even though the body is small and
        // whole, and the connection still closes.
        m_handler->plan.refusal = HttpResponse::error(401, QStringLiteral("Требуется авторизация"));
        start();
        RawClient *c = client();
        c->socket.write("POST /upload HTTP/1.1\r\nContent-Length: 4\r\n\r\nabcd");
        QCOMPARE(c->waitResponses(1).value(0).status, 401);
        QVERIFY(c->waitClosed());
        QVERIFY(m_handler->seen.isEmpty());
    }

    void expectContinue()
    {
        start();
        RawClient *c = client();
        // Only the head is sent; the server must answer 100 Continue before the client writes its
        // 5 bytes.
        c->socket.write("PUT /e HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n");
        QVERIFY(waitUntil([&] { return c->received.startsWith("HTTP/1.1 100 Continue\r\n\r\n"); }));
        c->socket.write("12345");
        // Two answers are expected: the interim 100 first, then the real answer at index 1.
        const auto responses = c->waitResponses(2);
        QCOMPARE(responses.value(1).body, QByteArray("PUT /e 5"));
    }

    void bodyStreamedToAFile()
    {
        // A 10 MiB limit with toFile sends the 3 MiB body to a temporary file and leaves r.body
        // empty; the answer reports which case happened.
        m_handler->plan.limit = 10 * 1024 * 1024;
        m_handler->plan.toFile = true;
        QByteArray seenOnDisk;
        m_handler->answer = [&](const HttpRequest &r) {
            QFile file(r.bodyFile);
            file.open(QIODevice::ReadOnly);
            seenOnDisk = file.readAll();
            HttpResponse response;
            response.body = r.body.isEmpty() ? "in file" : "in memory";
            return response;
        };
        start();
        RawClient *c = client();
        // A position-dependent byte pattern, so a lost or reordered piece shows up in the
        // comparison.
        QByteArray body(3 * 1024 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < body.size(); ++i) {
            body[i] = char(i * 7);
        }
        c->socket.write("POST /u HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size()) +
                        "\r\n\r\n");
        // Twelve pieces of 256 KiB, so the server must append to the file across many reads.
        for (qsizetype off = 0; off < body.size(); off += 256 * 1024) {
            c->socket.write(body.mid(off, 256 * 1024));
        }
        // The 20 s time-out allows for the larger transfer.
        QCOMPARE(c->waitResponses(1, 20000).value(0).body, QByteArray("in file"));
        QCOMPARE(seenOnDisk.size(), body.size());
        QVERIFY(seenOnDisk == body);
        // The temporary file is gone once answered.
        QVERIFY(!QFile::exists(m_handler->seen.first().bodyFile));
    }

    void fileAnswerIsStreamed()
    {
        const QString path = m_dir.path() + QStringLiteral("/big.bin");
        // 5 MiB plus 17 bytes, filled with i % 251, so neither the size nor the pattern period is
        // a power of two.
        QByteArray content(5 * 1024 * 1024 + 17, Qt::Uninitialized);
        for (qsizetype i = 0; i < content.size(); ++i) {
            content[i] = char(i % 251);
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        m_handler->answer = [&](const HttpRequest &) {
            HttpResponse response;
            response.contentType = "application/octet-stream";
            // filePath replaces body: the server reads the file itself while sending.
            response.filePath = path;
            return response;
        };
        start();
        RawClient *c = client();
        // The same file is sent twice on one connection, so the first stream must end exactly at
        // its length before the second answer begins.
        c->socket.write(get("/file") + get("/again"));
        const auto responses = c->waitResponses(2, 20000);
        QCOMPARE(responses.size(), 2);
        QVERIFY(responses[0].body == content);
        QVERIFY(responses[1].body == content);
    }

    void gzipWhenAcceptedAndWorthIt_data()
    {
        QTest::addColumn<QByteArray>("acceptEncoding");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("gzipped");
        // The rows cover Accept-Encoding parsing: q weights, q=0 as a refusal, case and blanks,
        // x-gzip, and a longer name that only starts with gzip. 500 bytes is below the size worth
        // compressing.
        QTest::newRow("asked, large") << QByteArray("gzip, deflate") << 5000 << true;
        QTest::newRow("asked with q") << QByteArray("br;q=1.0, gzip;q=0.5") << 5000 << true;
        QTest::newRow("refused with q=0") << QByteArray("gzip;q=0") << 5000 << false;
        QTest::newRow("refused later in the list")
            << QByteArray("deflate, GZIP ; Q=0.0") << 5000 << false;
        QTest::newRow("other case, blanks, weight")
            << QByteArray(" identity ,  GZip ; Q=0.8 ") << 5000 << true;
        QTest::newRow("old name") << QByteArray("x-gzip") << 5000 << true;
        QTest::newRow("only a longer name") << QByteArray("gzipped, identity") << 5000 << false;
        QTest::newRow("not asked") << QByteArray() << 5000 << false;
        QTest::newRow("asked, small") << QByteArray("gzip") << 500 << false;
    }

    void gzipWhenAcceptedAndWorthIt()
    {
        QFETCH(QByteArray, acceptEncoding);
        QFETCH(int, size);
        QFETCH(bool, gzipped);
        // Repeats the 20-byte text enough times, then cuts it to exactly size: for 5000, 5000/16 +
        // 1 = 313 copies give 6260 bytes, cut to 5000.
        const QByteArray text = QByteArray("{\"a\":\"Привет\"}").repeated(size / 16 + 1).left(size);
        m_handler->answer = [&](const HttpRequest &) { return HttpResponse::json(200, text); };
        start();
        RawClient *c = client();
        c->socket.write(get("/", acceptEncoding.isEmpty()
                                     ? QByteArray()
                                     : "Accept-Encoding: " + acceptEncoding + "\r\n"));
        const RawResponse r = c->waitResponses(1).value(0);
        QCOMPARE(r.headers.value("content-encoding") == "gzip", gzipped);
        // Vary is sent whether or not this answer was compressed, since the choice depends on
        // Accept-Encoding.
        QCOMPARE(r.headers.value("vary"), QByteArray("Accept-Encoding"));
        // Decompressed or not, the body must equal the original text.
        QCOMPARE(gzipped ? gzipDecompress(r.body) : r.body, text);
    }

    void quietConnectionsAreClosed()
    {
        HttpServer::Settings settings;
        // All three time-outs are 200 ms with a 20 ms sweep, so quiet connections close well
        // within the 2 s waits.
        settings.idleTimeoutMs = 200;
        settings.headTimeoutMs = 200;
        settings.stallTimeoutMs = 200;
        settings.sweepIntervalMs = 20;
        m_handler->delayMs.insert(QStringLiteral("/slow"), 500);
        start(settings);
        // idle sends nothing, partialHead stops mid-head, stalledBody sends 3 of 10 announced body
        // bytes, and working waits on a 500 ms handler.
        RawClient *idle = client();
        RawClient *partialHead = client();
        RawClient *stalledBody = client();
        RawClient *working = client();
        partialHead->socket.write("GET / HTTP/1.1\r\nHost");
        stalledBody->socket.write("POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc");
        working->socket.write(get("/slow"));
        QVERIFY(idle->waitClosed(2000));
        QVERIFY(partialHead->waitClosed(2000));
        QVERIFY(stalledBody->waitClosed(2000));
        // A request being handled is not a quiet connection: its answer comes after 500 ms,
        // well past every time-out. Once answered, the connection is quiet and goes the same way
        // (how soon depends on the sweep, so the count right after the answer is not checked).
        QCOMPARE(working->waitResponses(1).value(0).status, 200);
        QVERIFY(working->waitClosed(2000));
        // Polls until the server has dropped all four connections.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->connectionCount(), 0, 2000);
    }

    void webSocketUpgrade()
    {
        start();
        QList<WebSocket *> upgraded;
        // Upgraded sockets arrive through newWebSocket, and the test deletes them at the end.
        connect(m_server, &HttpServer::newWebSocket, this, [&](WebSocket *s) {
            upgraded.append(s);
            connect(s, &WebSocket::textMessage, s,
                    [s](const QByteArray &text) { s->sendText("echo " + text); });
        });
        QWebSocket ws;
        ws.setSslConfiguration(m_clientTls);
        QStringList echoed;
        connect(&ws, &QWebSocket::textMessageReceived, this,
                [&](const QString &t) { echoed.append(t); });
        QNetworkRequest request(
            QUrl(QStringLiteral("wss://127.0.0.1:%1/zelto/ws").arg(m_server->port())));
        // The bearer token is read from this header and exposed through handshake().bearerToken().
        request.setRawHeader("Authorization", "Bearer abc");
        ws.open(request);
        QVERIFY(waitUntil(
            [&] { return upgraded.size() == 1 && ws.state() == QAbstractSocket::ConnectedState; }));
        QCOMPARE(upgraded.first()->handshake().bearerToken(), QByteArray("abc"));
        // The upgrade never reaches handle(), but it is logged with 101, and the connection leaves
        // the server's count.
        QVERIFY(m_handler->seen.isEmpty());
        QCOMPARE(m_handler->logged, QList<int>{101});
        QCOMPARE(m_server->connectionCount(), 0);

        // Text in both directions, a message longer than one short frame, and ping.
        ws.sendTextMessage(QStringLiteral("привет"));
        // 3000 is past 125, the largest length a frame's base header holds, so the extended length
        // field is used.
        const QString longText(3000, QLatin1Char('x'));
        ws.sendTextMessage(longText);
        QVERIFY(waitUntil([&] { return echoed.size() == 2; }));
        QCOMPARE(echoed[0], QStringLiteral("echo привет"));
        QCOMPARE(echoed[1], QStringLiteral("echo ") + longText);
        bool ponged = false;
        connect(&ws, &QWebSocket::pong, this, [&] { ponged = true; });
        ws.ping("x");
        QVERIFY(waitUntil([&] { return ponged; }));

        // Past the size limit the server closes with "message too big".
        ws.sendTextMessage(QString(WebSocket::MaxMessage + 1, QLatin1Char('y')));
        QVERIFY(waitUntil([&] { return ws.state() == QAbstractSocket::UnconnectedState; }));
        // The client must see the standard close code for too much data.
        QCOMPARE(ws.closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
        qDeleteAll(upgraded);
    }

    // Anything a proxy in front could read differently is refused at once and the connection
    // closed: two lengths (the rest would be taken for a second request), a blank before a
    // colon, lone LF line ends (answered at once, not after the head time-out), upgrades that
    // are not HTTP/1.1 with Connection: Upgrade.
    void ambiguousRequestsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("request");
        // Two unequal Content-Length headers; with the 41, the smuggled GET would be read as body.
        QTest::newRow("two content lengths")
            << QByteArray("POST /p HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 41\r\n\r\n"
                          "helloGET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n");
        QTest::newRow("blank before colon") << QByteArray("GET /p HTTP/1.1\r\nHost : x\r\n\r\n");
        QTest::newRow("tab before colon")
            << QByteArray("POST /p HTTP/1.1\r\nContent-Length\t: 0\r\n\r\n");
        // A head ended with bare LF, or not ended at all, must be refused at once rather than
        // waiting for a time-out.
        QTest::newRow("bare LF") << QByteArray("GET /p HTTP/1.1\nHost: x\n\n");
        QTest::newRow("bare LF, head not ended") << QByteArray("GET /p HTTP/1.1\nHost: x\n");
        QTest::newRow("folded header") << QByteArray("GET /p HTTP/1.1\r\nX-A: 1\r\n 2\r\n\r\n");
        QTest::newRow("upgrade over HTTP/1.0")
            << "GET /zelto/ws HTTP/1.0\r\nConnection: Upgrade\r\n" + UpgradeHeaders + "\r\n";
        QTest::newRow("upgrade without Connection") << get("/zelto/ws", UpgradeHeaders);
        QTest::newRow("upgrade, Connection: keep-alive")
            << get("/zelto/ws", "Connection: keep-alive\r\n" + UpgradeHeaders);
    }

    void ambiguousRequestsAreRefused()
    {
        QFETCH(QByteArray, request);
        HttpServer::Settings settings;
        // Raised to 30 s, so a refusal that came from the head time-out could not arrive within
        // the 2 s wait.
        settings.headTimeoutMs = 30'000;
        start(settings);
        bool upgraded = false;
        connect(m_server, &HttpServer::newWebSocket, this, [&](WebSocket *s) {
            upgraded = true;
            s->deleteLater();
        });
        RawClient *c = client();
        c->socket.write(request);
        // Every row gets exactly one answer, a 400, with no handler call and no upgrade.
        const auto responses = c->waitResponses(1, 2000);
        QCOMPARE(responses.size(), 1);
        QCOMPARE(responses[0].status, 400);
        QVERIFY(c->waitClosed(2000));
        QVERIFY(m_handler->seen.isEmpty());
        QVERIFY(!upgraded);
    }

    // The same length twice says the same thing: allowed, and one request.
    void repeatedEqualLengthIsOneRequest()
    {
        start();
        RawClient *c = client();
        // Two equal lengths are accepted, and the 5-byte body is read once.
        c->socket.write("POST /p HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\nhello");
        QCOMPARE(c->waitResponses(1).value(0).body, QByteArray("POST /p 5"));
    }

    // A body written to disk that does not fit (a full disk, here a file size limit) is a
    // server error, not an empty or truncated body handed on as if it were whole.
    void bodyThatCannotBeStoredIsAServerError()
    {
        start();
        m_handler->plan.toFile = true;
        // SIGXFSZ would otherwise end the process when a write passes the file size limit; with it
        // ignored, the write fails instead.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
        rlimit tiny = saved;
        // A 100-byte file size cap against a 1000-byte body, so writing the body to disk fails
        // partway.
        tiny.rlim_cur = 100;
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &tiny) == 0);
        RawClient *c = client();
        c->socket.write("POST /upload HTTP/1.1\r\nContent-Length: 1000\r\n\r\n" +
                        QByteArray(1000, 'z'));
        const auto responses = c->waitResponses(1);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        QCOMPARE(responses.value(0).status, 500);
        QVERIFY(m_handler->seen.isEmpty());
        // The partly written temporary file must be removed as well.
        QCOMPARE(QDir(m_dir.path() + QStringLiteral("/tmp")).entryList(QDir::Files).size(), 0);
    }

    // What a client sends on a WebSocket is checked: text must be UTF-8 (1007 otherwise),
    // and a close is answered with its own code only when it is one a peer may send.
    void webSocketFramesAreChecked_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("closeCode");
        // A close frame with first byte 0x88, whose payload is the code as two big-endian bytes
        // followed by the reason.
        const auto close = [](int code, const QByteArray &reason = {}) {
            QByteArray payload;
            payload.append(char(code >> 8)).append(char(code & 0xFF)).append(reason);
            return RawTlsClient::wsFrame(0x88, payload);
        };
        // 0x81 is a final text frame; each of the three invalid UTF-8 forms gets a 1007 close.
        QTest::newRow("invalid UTF-8") << RawTlsClient::wsFrame(0x81, "ok \xC3\x28") << 1007;
        QTest::newRow("overlong UTF-8") << RawTlsClient::wsFrame(0x81, "\xC0\xAF") << 1007;
        QTest::newRow("surrogate in UTF-8") << RawTlsClient::wsFrame(0x81, "\xED\xA0\x80") << 1007;
        QTest::newRow("close 1000") << close(1000, "bye") << 1000;
        QTest::newRow("close 4000") << close(4000) << 4000;
        // A close with no payload is answered with 1000. Codes a peer may not send (999, 1005,
        // 1006, 5000) and a one-byte payload are answered with 1002.
        QTest::newRow("close without code") << RawTlsClient::wsFrame(0x88, {}) << 1000;
        QTest::newRow("close 999") << close(999) << 1002;
        QTest::newRow("close 1005") << close(1005) << 1002;
        QTest::newRow("close 1006") << close(1006) << 1002;
        QTest::newRow("close 5000") << close(5000) << 1002;
        QTest::newRow("close, one byte") << RawTlsClient::wsFrame(0x88, "\x03") << 1002;
        // A valid code with a reason that is not UTF-8 gets 1007.
        QTest::newRow("close, reason not UTF-8") << close(1000, "\xFF") << 1007;
    }

    void webSocketFramesAreChecked()
    {
        QFETCH(QByteArray, frame);
        QFETCH(int, closeCode);
        start();
        QList<QByteArray> texts;
        connect(m_server, &HttpServer::newWebSocket, this, [&](WebSocket *s) {
            // The test object takes ownership, so the socket is deleted with it.
            s->setParent(this);
            connect(s, &WebSocket::textMessage, s, [&](const QByteArray &t) { texts.append(t); });
        });
        // A raw TLS client, because the frames must be written byte for byte.
        RawTlsClient c(m_server->port());
        QVERIFY(c.isConnected());
        c.write(get("/zelto/ws", "Connection: Upgrade\r\n" + UpgradeHeaders));
        QVERIFY(c.readUntil([](const QByteArray &r) { return r.contains("\r\n\r\n"); }));
        QVERIFY(c.received().startsWith("HTTP/1.1 101"));
        c.clearReceived();
        c.write(frame);
        QVERIFY(c.readUntil([](const QByteArray &r) {
            return !RawTlsClient::wsFrames(r).isEmpty();
        }));
        const auto frames = RawTlsClient::wsFrames(c.received());
        // The first frame back must be a close (opcode 8), and the first two bytes of its payload,
        // read big-endian, must be the expected code.
        QCOMPARE(frames.first().first, 0x8);
        const QByteArray payload = frames.first().second;
        QVERIFY(payload.size() >= 2);
        QCOMPARE((uchar(payload[0]) << 8) | uchar(payload[1]), closeCode);
        // No rejected text may reach textMessage.
        QVERIFY(texts.isEmpty());
        QVERIFY(c.waitClosed());
    }

    void badUpgradeRequestIsRefused()
    {
        start();
        RawClient *c = client();
        // Version 8 is not the 13 the server takes, so the upgrade is refused with 400 and the
        // connection closed.
        c->socket.write(
            get("/zelto/ws",
                "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 8\r\n"));
        QCOMPARE(c->waitResponses(1).value(0).status, 400);
        QVERIFY(c->waitClosed());
    }
};

QTEST_GUILESS_MAIN(TestHttpServer)
#include "tst_http_server.moc"
