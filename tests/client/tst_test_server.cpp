/*
 * Checks the TestServer that other client tests rely on: a local TLS server answering HTTP and
 * WebSocket on one port. A test creates a server, scripts answers (queued, rule-matched, standing,
 * held, delayed, dropped or fallback), points a QNetworkAccessManager, QSslSocket or QWebSocket at
 * it with clientSsl, and then inspects what it recorded. finish takes ownership of a reply, waits
 * for it and copies its parts into a Result before deleting it. readRawAnswer serves tests that
 * speak raw HTTP over a socket and must know where one answer ends.
 */
#include "support/test_server.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTest>
#include <QWebSocket>

#include <memory>

using namespace std::chrono_literals;
using zelto::test::Answer;
using zelto::test::HeaderList;
using zelto::test::Hold;
using zelto::test::Match;
using zelto::test::TestServer;

namespace {

// A finished reply's parts, read while it is alive.
struct Result
{
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    // Stays 0 when the reply carried no HTTP status, as after a dropped connection or a failed
    // handshake.
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};

QNetworkRequest makeRequest(const TestServer &server, const QString &pathAndQuery)
{
    // pathAndQuery is appended right after host:port, so it must begin with '/'.
    QNetworkRequest request(QUrl(QStringLiteral("https://") + server.host() + pathAndQuery));
    // clientSsl carries the server's CA, so certificate checks pass. untrustedClientFails leaves
    // it out.
    request.setSslConfiguration(server.clientSsl());
    return request;
}

Result finish(QNetworkReply *reply, int timeoutMs = 5000)
{
    // The reply is deleted when finish returns, so every field is copied out first.
    std::unique_ptr<QNetworkReply> owner(reply);
    if (!reply->isFinished()) {
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // On timeout only a warning is printed. The fields are still read, so the caller's checks
        // fail on the unfinished state.
        if (!finished.wait(timeoutMs))
            qWarning("reply did not finish");
    }
    Result r;
    r.error = reply->error();
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.contentType = reply->rawHeader("Content-Type");
    r.body = reply->readAll();
    return r;
}

// Reads a raw HTTP answer (head and Content-Length body) from a socket.
QByteArray readRawAnswer(QSslSocket &socket)
{
    QByteArray data;
    // qWaitFor polls the lambda while processing events, for up to 5 s. Bytes read so far build up
    // in data.
    const bool complete = QTest::qWaitFor(
        [&] {
            data += socket.readAll();
            const qsizetype end = data.indexOf("\r\n\r\n");
            if (end < 0)
                return false;
            // The header is found in a lowercased copy. For ASCII heads the offsets are the same
            // in both copies.
            const qsizetype at = data.toLower().indexOf("content-length: ");
            const qsizetype eol = data.indexOf("\r\n", at);
            // For "Content-Length: 12\r\n", the value starts 16 bytes after the match and runs to
            // the line end, giving 12.
            const qint64 length = data.mid(at + 16, eol - at - 16).toLongLong();
            // The answer is complete once the bytes reach the blank line (end + 4 for "\r\n\r\n")
            // plus the body length.
            return data.size() >= end + 4 + length;
        },
        5000);
    if (!complete)
        qWarning("incomplete answer: %s", data.constData());
    return data;
}

} // namespace

// Answer must be registered so it can be a QTest data column.
Q_DECLARE_METATYPE(zelto::test::Answer)

// Shows that real Qt clients talk to the TestServer over verified TLS, and that what it
// answers and records is what the tests rely on.
class TestTestServer : public QObject
{
    Q_OBJECT
private slots:
    void addressAndTrust();
    void answers_data();
    void answers();
    void recordsRequest();
    void chooseAnswerOrder();
    void scriptFromSlot();
    void holdAndDelay();
    void droppedConnection();
    void keepAliveAndChunkedBody();
    void multipartUpload_data();
    void multipartUpload();
    void webSocketExchange();
    void webSocketRefusal_data();
    void webSocketRefusal();
    void webSocketServerClose_data();
    void webSocketServerClose();
    void untrustedClientFails();
};

void TestTestServer::addressAndTrust()
{
    TestServer server;
    QVERIFY(server.port() > 0);
    // host() is "address:port" and is the base for every URL the tests build.
    QCOMPARE(server.host(), QStringLiteral("127.0.0.1:%1").arg(server.port()));
    QCOMPARE(server.wssUrl().toString(), QStringLiteral("wss://%1/zelto/ws").arg(server.host()));
    const auto fromFile = QSslCertificate::fromPath(server.caFile());
    QCOMPARE(fromFile.size(), 1);
    // The CA file and caCertificate() hold the same single certificate.
    QCOMPARE(fromFile.first(), TestServer::caCertificate());
    QVERIFY(server.clientSsl().caCertificates().contains(TestServer::caCertificate()));
    // The client configuration verifies the server's certificate.
    QCOMPARE(server.clientSsl().peerVerifyMode(), QSslSocket::AutoVerifyPeer);
}

void TestTestServer::answers_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");

    // data() wraps its object in a data/success envelope with status 200.
    QTest::newRow("data") << Answer::data({{"id", 7}}) << 200 << QByteArray("application/json")
                          << QByteArray(R"({"data":{"id":7},"success":true})");
    // error() with a code keeps HTTP 200 and puts the code inside the error object. A non-Latin
    // message is sent as UTF-8.
    QTest::newRow("error with code")
        << Answer::error("Нет доступа", 403) << 200 << QByteArray("application/json")
        << QStringLiteral(R"({"error":{"code":403,"message":"Нет доступа"},"success":false})")
               .toUtf8();
    // An undefined code leaves the code key out. The third argument sets the HTTP status.
    QTest::newRow("error without code")
        << Answer::error("x", QJsonValue::Undefined, 400) << 400 << QByteArray("application/json")
        << QByteArray(R"({"error":{"message":"x"},"success":false})");
    QTest::newRow("json 404") << Answer::json(404, {{"success", true}}) << 404
                              << QByteArray("application/json")
                              << QByteArray(R"({"success":true})");
    // raw() sends the given bytes and headers exactly as written.
    QTest::newRow("raw with charset")
        << Answer::raw(200, "\xE9t\xE9", {{"Content-Type", "text/plain; charset=latin1"}}) << 200
        << QByteArray("text/plain; charset=latin1") << QByteArray("\xE9t\xE9");
    // With no headers, the reply has no Content-Type and an empty body.
    QTest::newRow("raw without headers")
        << Answer::raw(502, "") << 502 << QByteArray() << QByteArray();
}

void TestTestServer::answers()
{
    QFETCH(Answer, answer);
    QFETCH(int, status);
    TestServer server;
    server.enqueue(answer);
    QNetworkAccessManager http;
    const Result r = finish(http.get(makeRequest(server, "/zelto/api/v2.php?action=me")));
    QCOMPARE(r.status, status);
    QTEST(r.contentType, "contentType");
    QTEST(r.body, "body");
    // An unscripted count of 0 means the scripted answer served the request, not the fallback.
    QCOMPARE(server.requestCount(), 1);
    QCOMPARE(server.unscriptedCount(), 0);
}

void TestTestServer::recordsRequest()
{
    TestServer server;
    server.replyData();
    QNetworkAccessManager http;
    QNetworkRequest request(
        QUrl::fromEncoded("https://" + server.host().toUtf8() +
                          "/zelto/api/v2.php?action=users&q=a+b%2B%D0%AF&empty=&flag"));
    request.setSslConfiguration(server.clientSsl());
    request.setRawHeader("Authorization", "Bearer tok");
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QSignalSpy received(&server, &TestServer::requestReceived);
    const Result r = finish(http.put(request, R"({"nick":"Ник"})"));
    QCOMPARE(r.error, QNetworkReply::NoError);
    QCOMPARE(received.size(), 1);
    // requestReceived carries the request's index, starting at 0.
    QCOMPARE(received.first().first().toInt(), 0);

    const auto rec = server.lastRequest();
    QCOMPARE(rec.method, QByteArray("PUT"));
    QCOMPARE(rec.path, QStringLiteral("/zelto/api/v2.php"));
    QCOMPARE(rec.rawQuery, QByteArray("action=users&q=a+b%2B%D0%AF&empty=&flag"));
    // In the parsed query '+' becomes a space, an escaped plus stays a plus, and percent escapes
    // are read as UTF-8. A key with no '=' gets an empty value, like "empty=".
    const zelto::test::QueryList expected = {
        {"action", "users"}, {"q", QStringLiteral("a b+Я")}, {"empty", ""}, {"flag", ""}};
    QCOMPARE(rec.query, expected);
    QCOMPARE(rec.queryValue("q"), QStringLiteral("a b+Я"));
    QCOMPARE(rec.queryValue("missing"), std::nullopt);
    // Header lookup ignores case.
    QCOMPARE(rec.header("authorization"), QByteArray("Bearer tok"));
    QCOMPARE(rec.header("CONTENT-TYPE"), QByteArray("application/json"));
    QVERIFY(!rec.hasHeader("X-Missing"));
    QCOMPARE(rec.body, QStringLiteral(R"({"nick":"Ник"})").toUtf8());
    // When the body is kept, bodySize equals its length. The multipart test shows the two differ
    // when bytes are discarded.
    QCOMPARE(rec.bodySize, rec.body.size());
    QCOMPARE(rec.json().value("nick").toString(), QStringLiteral("Ник"));
}

void TestTestServer::chooseAnswerOrder()
{
    TestServer server;
    server.replyData({{"from", "general"}});
    server.always(Match::action("GET", "messages"), Answer::data({{"from", "standing"}}));
    server.enqueue(Match::action("GET", "messages"), Answer::data({{"from", "rule"}}), 2);
    server.enqueue(Match::at("POST", "/other"), Answer::data({{"from", "path"}}));
    // Four answers: the general one, the rule's two and the path rule's one. The always() answer
    // is not counted.
    QCOMPARE(server.pendingAnswers(), 4);

    QNetworkAccessManager http;
    auto fromOf = [&](QNetworkReply *reply) {
        return QJsonDocument::fromJson(finish(reply).body)
            .object()
            .value("data")
            .toObject()
            .value("from")
            .toString();
    };
    const QString messages = "/zelto/api/v2.php?action=messages&room_code=R";
    // Matching queued rules come first: the first two messages requests use up the rule's two
    // answers.
    QCOMPARE(fromOf(http.get(makeRequest(server, messages))), "rule");
    QCOMPARE(fromOf(http.get(makeRequest(server, messages))), "rule");
    // With the rule used up, the standing answer wins even though the general answer is still
    // queued.
    QCOMPARE(fromOf(http.get(makeRequest(server, messages))), "standing");
    // The rooms request matches no rule, so it takes the general queued answer.
    QCOMPARE(fromOf(http.get(makeRequest(server, "/zelto/api/v2.php?action=rooms"))), "general");
    QCOMPARE(fromOf(http.post(makeRequest(server, "/other"), QByteArray())), "path");
    QCOMPARE(server.pendingAnswers(), 0);
    QCOMPARE(server.unscriptedCount(), 0);

    const Result fallback = finish(http.get(makeRequest(server, "/zelto/api/v2.php?action=me")));
    // Nothing scripted is left, so the default fallback answers with 500 and success false, and
    // the request counts as unscripted.
    QCOMPARE(fallback.status, 500);
    QCOMPARE(QJsonDocument::fromJson(fallback.body).object().value("success"), QJsonValue(false));
    QCOMPARE(server.unscriptedCount(), 1);
    // All three messages requests are recorded as matching, including the one served by the
    // standing answer.
    QCOMPARE(server.requestsMatching(Match::action("GET", "messages")).size(), 3);

    // setFallback replaces the default 500 answer for later unscripted requests.
    server.setFallback(Answer::raw(204, ""));
    QCOMPARE(finish(http.get(makeRequest(server, "/x"))).status, 204);
    // clearRequests empties the record of requests only.
    server.clearRequests();
    QCOMPARE(server.requestCount(), 0);
}

void TestTestServer::scriptFromSlot()
{
    TestServer server;
    // An answer queued inside a requestReceived slot serves the very request that triggered it, so
    // both requests count as scripted.
    connect(&server, &TestServer::requestReceived, this, [&server](int index) {
        server.replyData({{"echo", server.request(index).queryValue("v").value_or("?")}});
    });
    QNetworkAccessManager http;
    QVERIFY(finish(http.get(makeRequest(server, "/e?v=one"))).body.contains(R"("echo":"one")"));
    QVERIFY(finish(http.get(makeRequest(server, "/e?v=two"))).body.contains(R"("echo":"two")"));
    QCOMPARE(server.unscriptedCount(), 0);
}

void TestTestServer::holdAndDelay()
{
    TestServer server;
    Hold hold;
    // heldBy parks this answer until the hold is released.
    server.enqueue(Answer::data({{"n", 1}}).heldBy(hold));
    server.enqueue(Answer::data({{"n", 2}}).after(60ms));
    QNetworkAccessManager http;
    std::unique_ptr<QNetworkReply> held(http.get(makeRequest(server, "/a")));
    QVERIFY(server.waitForRequests(1));
    // waiting() counts answers parked on the hold. The 30 ms pause then shows the reply stays
    // unfinished.
    QTRY_COMPARE(hold.waiting(), 1);
    QTest::qWait(30);
    QVERIFY(!held->isFinished());

    QElapsedTimer clock;
    clock.start();
    const Result delayed = finish(http.get(makeRequest(server, "/b")));
    // after(60ms) delays the answer by at least 60 ms.
    QVERIFY(clock.elapsed() >= 60);
    QVERIFY(delayed.body.contains(R"("n":2)"));
    // Answers queued after a held one are not blocked by it, and they do not release it.
    QVERIFY(!held->isFinished()); // a later answer does not push out a held one

    QSignalSpy answered(&server, &TestServer::answered);
    // release() sends the parked answer at once: answered is checked without waiting and carries
    // request index 0.
    hold.release();
    QVERIFY(hold.isReleased());
    QCOMPARE(hold.waiting(), 0);
    QCOMPARE(answered.size(), 1);
    QCOMPARE(answered.first().first().toInt(), 0);
    QVERIFY(finish(held.release()).body.contains(R"("n":1)"));

    // Once released, a hold no longer parks anything.
    server.enqueue(Answer::data({{"n", 3}}).heldBy(hold));
    // A hold that is already released no longer parks new answers.
    QVERIFY(finish(http.get(makeRequest(server, "/c"))).body.contains(R"("n":3)"));
}

void TestTestServer::droppedConnection()
{
    TestServer server;
    // Every attempt the client makes for this request is dropped, so the request count equals the
    // client's send attempts. The data answer queued after it is still there for the next request.
    server.replyDropped();
    server.replyData();
    QNetworkAccessManager http;
    const Result r = finish(http.get(makeRequest(server, "/drop")));
    QCOMPARE(r.error, QNetworkReply::RemoteHostClosedError);
    QCOMPARE(server.requestCount(), TestServer::ClientSendAttempts);

    // The server keeps serving after a drop.
    QCOMPARE(finish(http.get(makeRequest(server, "/ok"))).status, 200);

    // A single drop is retried by the client and met by the next answer.
    server.enqueue(Answer::dropped());
    server.replyData({{"n", 1}});
    QVERIFY(finish(http.get(makeRequest(server, "/again"))).body.contains(R"("n":1)"));
}

void TestTestServer::keepAliveAndChunkedBody()
{
    TestServer server;
    server.replyData({{"n", 1}});
    server.replyData({{"n", 2}});
    QSslSocket socket;
    socket.setSslConfiguration(server.clientSsl());
    QSignalSpy encrypted(&socket, &QSslSocket::encrypted);
    // The peer name matches the address, so certificate verification passes.
    socket.connectToHostEncrypted("127.0.0.1", server.port(), "127.0.0.1");
    QVERIFY(encrypted.wait(5000));

    // A chunked body whose chunk sizes are hex 5 and 7. The second chunk carries an extension that
    // must be ignored, and the 0 chunk ends the body, giving "hello, world". The query has a
    // percent escape and a '+'.
    socket.write("POST /up?x=%41+b HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n"
                 "5\r\nhello\r\n7;ext=1\r\n, world\r\n0\r\n\r\n");
    const QByteArray first = readRawAnswer(socket);
    QVERIFY2(first.startsWith("HTTP/1.1 200 OK\r\n"), first.constData());
    // Keep-alive leaves the socket open for the second request.
    QVERIFY(first.contains("Connection: keep-alive"));
    QCOMPARE(server.lastRequest().body, QByteArray("hello, world"));
    QCOMPARE(server.lastRequest().queryValue("x"), QStringLiteral("A b"));

    // The same connection serves the next request.
    socket.write("GET /again HTTP/1.1\r\nHost: h\r\n\r\n");
    const QByteArray second = readRawAnswer(socket);
    QVERIFY(second.contains(R"("n":2)"));
    QCOMPARE(server.requestCount(), 2);
    // The connection is still up after two answers on it.
    QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
}

void TestTestServer::multipartUpload_data()
{
    QTest::addColumn<bool>("discard");
    QTest::addColumn<bool>("hash");
    QTest::addColumn<int>("fileSize");
    QTest::newRow("kept, small") << false << true << 1000;
    QTest::newRow("kept, bytes like the boundary") << false << true << 70;
    QTest::newRow("discarded, 8 MB") << true << true << 8 * 1024 * 1024;
    QTest::newRow("discarded, not hashed") << true << false << 300 * 1024;
}

void TestTestServer::multipartUpload()
{
    QFETCH(bool, discard);
    QFETCH(bool, hash);
    QFETCH(int, fileSize);
    TestServer server;
    server.setDiscardUploadBytes(discard);
    server.setHashUploadBytes(hash);
    server.replyData();

    QByteArray file(fileSize, Qt::Uninitialized);
    // A repeating byte pattern (i * 31 mod 251) fills larger files.
    for (int i = 0; i < fileSize; ++i)
        file[i] = char(i * 31 % 251);
    // Files under 100 bytes are instead cut from text that imitates a multipart delimiter line,
    // which tests that the parser does not split on it. The 70-byte row keeps the first 70 bytes.
    if (fileSize < 100)
        file =
            QByteArray("\r\n--boundary_.oOo._ almost a delimiter\r\n--").repeated(2).left(fileSize);
    auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart field;
    field.setHeader(QNetworkRequest::ContentDispositionHeader, R"(form-data; name="room")");
    field.setBody("R1");
    QHttpPart filePart;
    filePart.setHeader(QNetworkRequest::ContentDispositionHeader,
                       R"(form-data; name="file"; filename="a;b.bin")");
    filePart.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
    filePart.setBody(file);
    multi->append(field);
    multi->append(filePart);

    QNetworkAccessManager http;
    QNetworkReply *reply = http.post(makeRequest(server, "/zelto/api/v2.php?action=upload"), multi);
    // Parenting the multipart to the reply keeps it alive until finish deletes the reply.
    multi->setParent(reply);
    // Up to 30 s, for the 8 MB row.
    QCOMPARE(finish(reply, 30000).status, 200);

    const auto rec = server.lastRequest();
    QCOMPARE(rec.parts.size(), 2);
    QCOMPARE(rec.part("room")->data, QByteArray("R1"));
    QVERIFY(!rec.part("room")->isFile());
    const auto *part = rec.part("file");
    QVERIFY(part);
    QCOMPARE(part->filename, QByteArray("a;b.bin"));
    QCOMPARE(part->contentType, QByteArray("application/octet-stream"));
    // The size is counted even when the bytes are discarded. sha256 stays empty unless hashing is
    // on.
    QCOMPARE(part->size, fileSize);
    QCOMPARE(part->sha256,
             hash ? QCryptographicHash::hash(file, QCryptographicHash::Sha256) : QByteArray());
    QCOMPARE(part->data, discard ? QByteArray() : file);
    // bodySize counts the whole multipart body, with the field, the headers and the delimiters, so
    // it is always larger than the file.
    QVERIFY(rec.bodySize > fileSize);
    if (discard) {
        QVERIFY(rec.body.isEmpty());
        // The 2 MB limit on buffered bytes during the 8 MB upload shows that discarded uploads are
        // not held in memory.
        QVERIFY2(server.peakBufferedBytes() < 2 * 1024 * 1024,
                 QByteArray::number(server.peakBufferedBytes()).constData());
    } else {
        QCOMPARE(rec.body.size(), rec.bodySize);
    }
}

void TestTestServer::webSocketExchange()
{
    TestServer server;
    QSignalSpy connected(&server, &TestServer::webSocketConnected);
    QSignalSpy received(&server, &TestServer::webSocketTextReceived);
    QWebSocket client;
    client.setSslConfiguration(server.clientSsl());
    QSignalSpy clientText(&client, &QWebSocket::textMessageReceived);
    QNetworkRequest request(server.wssUrl());
    request.setRawHeader("Authorization", "Bearer ws-token");
    client.open(request);
    QTRY_COMPARE(client.state(), QAbstractSocket::ConnectedState);
    QVERIFY(server.waitForWebSockets(1));
    QCOMPARE(connected.size(), 1);
    QCOMPARE(server.openWebSocketCount(), 1);
    // The upgrade request is recorded as a handshake, not as an HTTP request.
    QCOMPARE(server.requestCount(), 0); // upgrades are not HTTP requests
    const auto handshake = server.webSocketHandshake(0);
    QCOMPARE(handshake.path, QStringLiteral("/zelto/ws"));
    QCOMPARE(handshake.header("authorization"), QByteArray("Bearer ws-token"));

    client.sendTextMessage(R"({"type":"auth","user_id":5})");
    QVERIFY(server.waitForWebSocketMessages(1));
    QCOMPARE(server.webSocketMessages(0), QStringList{R"({"type":"auth","user_id":5})"});
    // The message text is the signal's second argument.
    QCOMPARE(received.first().at(1).toString(), QString(R"({"type":"auth","user_id":5})"));

    // sendJson returns true while a socket is open. After a close, sendText returns false.
    QVERIFY(server.sendJson({{"type", "rooms_changed"}}));
    QVERIFY(clientText.wait(5000));
    QCOMPARE(clientText.first().first().toString(), QString(R"({"type":"rooms_changed"})"));

    // HTTP still works beside the WebSocket on the same port.
    server.replyData();
    QNetworkAccessManager http;
    QCOMPARE(finish(http.get(makeRequest(server, "/zelto/api/v2.php?action=me"))).status, 200);
}

void TestTestServer::webSocketRefusal_data()
{
    QTest::addColumn<TestServer::WebSocketRefusal>("mode");
    QTest::newRow("drop") << TestServer::WebSocketRefusal::Drop;
    QTest::newRow("http error") << TestServer::WebSocketRefusal::HttpError;
}

void TestTestServer::webSocketRefusal()
{
    QFETCH(TestServer::WebSocketRefusal, mode);
    TestServer server;
    // 503 is the status sent in HttpError mode.
    server.refuseWebSockets(mode, 503);
    QSignalSpy refused(&server, &TestServer::webSocketRefused);
    QWebSocket client;
    client.setSslConfiguration(server.clientSsl());
    QSignalSpy errors(&client, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error));
    QSignalSpy disconnected(&client, &QWebSocket::disconnected);
    client.open(server.wssUrl());
    // Depending on the mode, the client sees an error, a disconnect, or both.
    QTRY_VERIFY(errors.size() + disconnected.size() > 0);
    QCOMPARE(refused.size(), 1);
    // Refused attempts are counted in webSocketAttempts, but only accepted ones in webSocketCount.
    QCOMPARE(server.webSocketAttempts(), 1);
    QCOMPARE(server.webSocketCount(), 0);
    QVERIFY(client.state() != QAbstractSocket::ConnectedState);

    // Accepting again lets the next attempt through.
    server.refuseWebSockets(TestServer::WebSocketRefusal::None);
    QWebSocket second;
    second.setSslConfiguration(server.clientSsl());
    second.open(server.wssUrl());
    QVERIFY(server.waitForWebSockets(1));
    QCOMPARE(server.webSocketAttempts(), 2);
}

void TestTestServer::webSocketServerClose_data()
{
    QTest::addColumn<bool>("abort");
    QTest::newRow("close frame") << false;
    QTest::newRow("dropped socket") << true;
}

void TestTestServer::webSocketServerClose()
{
    QFETCH(bool, abort);
    TestServer server;
    QWebSocket client;
    client.setSslConfiguration(server.clientSsl());
    QSignalSpy clientGone(&client, &QWebSocket::disconnected);
    QSignalSpy serverGone(&server, &TestServer::webSocketDisconnected);
    client.open(server.wssUrl());
    QVERIFY(server.waitForWebSockets(1));
    QTRY_COMPARE(client.state(), QAbstractSocket::ConnectedState);
    // Abort drops the socket without a close frame, so the close code is checked only in the other
    // row.
    if (abort)
        server.abortWebSocket();
    else
        server.closeWebSocket(0, QWebSocketProtocol::CloseCodeGoingAway);
    QTRY_COMPARE(clientGone.size(), 1);
    QTRY_COMPARE(serverGone.size(), 1);
    if (!abort)
        QCOMPARE(client.closeCode(), QWebSocketProtocol::CloseCodeGoingAway);
    QVERIFY(!server.isWebSocketOpen(0));
    QCOMPARE(server.openWebSocketCount(), 0);
    QVERIFY(!server.sendText("late"));
}

void TestTestServer::untrustedClientFails()
{
    TestServer server;
    server.replyData();
    QNetworkAccessManager http;
    // With no clientSsl the server's CA is unknown: the handshake fails and nothing is recorded.
    QNetworkRequest request(server.httpsUrl("/zelto/api/v2.php"));
    const Result r = finish(http.get(request));
    QCOMPARE(r.error, QNetworkReply::SslHandshakeFailedError);
    QCOMPARE(server.requestCount(), 0);

    QWebSocket client;
    QSignalSpy sslErrors(&client, &QWebSocket::sslErrors);
    client.open(server.wssUrl());
    QVERIFY(sslErrors.wait(5000));
    QTRY_VERIFY(client.state() != QAbstractSocket::ConnectedState);
    // A short pause so that a late accept would still show in the count.
    QTest::qWait(50);
    QCOMPARE(server.webSocketCount(), 0);
}

// A GUI-less main whose event loop drives the sockets and signal spies.
QTEST_GUILESS_MAIN(TestTestServer)
#include "tst_test_server.moc"
