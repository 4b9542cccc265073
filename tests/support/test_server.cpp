/*
 * Implements the scripted HTTPS and WSS peer. A QSslServer accepts TLS connections, each wrapped
 * in an HttpConnection that reports a complete request, an upgrade request, or how many bytes it
 * buffers. A complete request is recorded, its answer is chosen from the script and written,
 * possibly after a Hold is released and a delay has passed. An upgrade is either refused or its
 * socket is detached and handed to a QWebSocketServer, whose accepted sockets are numbered in
 * order and paired with their handshake through the client port. Hold copies share one State
 * through a shared_ptr, so the test and the scripted answer see the same parked list.
 */
#include "support/test_server.h"

#include "support/http_connection.h"
#include "support/multipart_reader.h"
#include "support/test_ca.h"

#include <QJsonDocument>
#include <QPointer>
#include <QSslServer>
#include <QSslSocket>
#include <QTest>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

namespace zelto::test {

// --- Hold ---

struct Hold::State
{
    // Once set it stays set; onRequest checks it to skip parking.
    bool released = false;
    // Parked answers; the context dies with the connection, which makes its entry void.
    QList<std::pair<QPointer<QObject>, std::function<void()>>> parked;
};

Hold::Hold() : m_state(std::make_shared<State>()) {}

void Hold::release() const
{
    m_state->released = true;
    // Taking the list first leaves it empty, so a second release() finds nothing and no answer is
    // resumed twice.
    const auto parked = std::exchange(m_state->parked, {});
    for (const auto &[context, resume] : parked) {
        // Entries whose connection was destroyed meanwhile are skipped.
        if (context)
            resume();
    }
}

bool Hold::isReleased() const
{
    return m_state->released;
}

int Hold::waiting() const
{
    // Only entries whose connection still lives are counted.
    int n = 0;
    for (const auto &entry : m_state->parked) {
        if (entry.first)
            ++n;
    }
    return n;
}

// --- TestServer ---

namespace {

struct RuleAnswer
{
    Match match;
    Answer answer;
    // Uses left for this rule; choose() removes the entry when it reaches zero.
    int remaining = 1;
};

struct WebSocketEntry
{
    // Entries are never removed, so a connection's id stays its index here even after it closes.
    QPointer<QWebSocket> socket;
    RecordedRequest handshake;
    QStringList messages;
    bool open = true;
};

} // namespace

struct TestServer::Private
{
    TestServer *q;
    QSslServer tls;
    // NonSecureMode because TLS is already done by the QSslServer; this server only gets sockets
    // that are already encrypted.
    QWebSocketServer webSockets{QStringLiteral("TestServer"), QWebSocketServer::NonSecureMode};
    QString webSocketPath = QString::fromLatin1(DefaultWebSocketPath);
    WebSocketRefusal refusal = WebSocketRefusal::None;
    int refusalStatus = 403;

    QList<RuleAnswer> ruleQueue;
    QList<std::pair<Match, Answer>> standing;
    QList<Answer> general;
    Answer fallback =
        Answer::error(QStringLiteral("TestServer: no answer scripted"), QJsonValue::Undefined, 500);

    QList<RecordedRequest> requests;
    int unscripted = 0;
    UploadHandling uploads;
    qint64 peakBuffered = 0;

    QList<QPointer<HttpConnection>> connections;
    int webSocketAttempts = 0;
    // Handshakes handed to the WebSocket server, keyed by the client's port until it accepts.
    QHash<quint16, RecordedRequest> pendingHandshakes;
    QList<WebSocketEntry> sockets;
    QStringList allMessages;

    explicit Private(TestServer *owner) : q(owner) {}

    // First hit wins. Example: a rule enqueued with times 2 answers two matching requests and is
    // then removed, after which a matching standing rule or the general queue takes over.
    Answer choose(const RecordedRequest &request)
    {
        for (qsizetype i = 0; i < ruleQueue.size(); ++i) {
            if (ruleQueue[i].match.matches(request)) {
                Answer a = ruleQueue[i].answer;
                if (--ruleQueue[i].remaining <= 0)
                    ruleQueue.removeAt(i);
                return a;
            }
        }
        // Walked from the end, so a later always() for the same match overrides an earlier one.
        for (auto it = standing.crbegin(); it != standing.crend(); ++it) {
            if (it->first.matches(request))
                return it->second;
        }
        if (!general.isEmpty())
            return general.takeFirst();
        // Counted only when nothing in the script fitted.
        ++unscripted;
        return fallback;
    }

    void accept()
    {
        // Pointers to connections already destroyed are pruned before new ones are added.
        connections.removeAll(nullptr);
        while (QTcpSocket *tcp = tls.nextPendingConnection()) {
            auto *socket = qobject_cast<QSslSocket *>(tcp);
            auto *connection = new HttpConnection(socket, uploads, webSocketPath);
            connections.append(connection);
            QObject::connect(connection, &HttpConnection::bufferedBytes, q,
                             [this](qint64 n) { peakBuffered = std::max(peakBuffered, n); });
            QObject::connect(connection, &HttpConnection::requestComplete, q,
                             [this, connection](RecordedRequest request) {
                                 onRequest(connection, std::move(request));
                             });
            QObject::connect(connection, &HttpConnection::upgradeRequested, q,
                             [this, connection](RecordedRequest request) {
                                 onUpgrade(connection, std::move(request));
                             });
        }
    }

    void onRequest(HttpConnection *connection, RecordedRequest request)
    {
        const RecordedRequest recorded = request; // shared bytes, not a deep copy
        requests.append(std::move(request));
        // The request's position in the recording, also passed to the answered signal.
        const int index = int(requests.size()) - 1;
        // Announced before the answer is chosen, so a test may still script it from a slot.
        emit q->requestReceived(index);
        const Answer answer = choose(recorded);

        // The answer may be written long after this call, by which time the connection may be
        // gone.
        QPointer<HttpConnection> guard(connection);
        auto send = [this, guard, answer, index] {
            if (!guard)
                return;
            auto write = [this, guard, answer, index] {
                if (!guard)
                    return;
                guard->writeAnswer(answer);
                emit q->answered(index);
            };
            if (answer.delay.count() > 0)
                QTimer::singleShot(answer.delay, guard.data(), write);
            else
                write();
        };
        if (answer.hold && !answer.hold->isReleased())
            answer.hold->m_state->parked.append({QPointer<QObject>(connection), send});
        else
            send();
    }

    void onUpgrade(HttpConnection *connection, RecordedRequest handshake)
    {
        // Counts every upgrade, refused ones included, numbered from 0.
        const int attempt = webSocketAttempts++;
        if (refusal == WebSocketRefusal::Drop) {
            connection->abort();
            emit q->webSocketRefused(attempt);
            return;
        }
        if (refusal == WebSocketRefusal::HttpError) {
            // closingConnection() makes the client not reuse this connection after the refusal.
            connection->writeAnswer(Answer::error(QStringLiteral("WebSocket refused"),
                                                  QJsonValue::Undefined, refusalStatus)
                                        .closingConnection());
            emit q->webSocketRefused(attempt);
            return;
        }
        QSslSocket *socket = connection->detach();
        // The peer port is the key that lets onWebSocket() find this handshake again once the
        // WebSocket server accepts the socket.
        pendingHandshakes.insert(socket->peerPort(), std::move(handshake));
        // The server also reads a handshake that is already buffered.
        webSockets.handleConnection(socket);
    }

    void onWebSocket()
    {
        while (QWebSocket *socket = webSockets.nextPendingConnection()) {
            // The id is the index in `sockets`, which only grows, so the id stays valid in the
            // lambdas below.
            const int id = int(sockets.size());
            WebSocketEntry entry;
            entry.socket = socket;
            // take() removes the pending entry; an unknown port yields an empty RecordedRequest.
            entry.handshake = pendingHandshakes.take(socket->peerPort());
            sockets.append(entry);
            QObject::connect(socket, &QWebSocket::textMessageReceived, q,
                             [this, id](const QString &text) {
                                 sockets[id].messages.append(text);
                                 allMessages.append(text);
                                 emit q->webSocketTextReceived(id, text);
                             });
            QObject::connect(socket, &QWebSocket::disconnected, q, [this, id, socket] {
                // Guards against a second disconnected signal for the same socket.
                if (!sockets[id].open)
                    return;
                sockets[id].open = false;
                socket->deleteLater();
                emit q->webSocketDisconnected(id);
            });
            emit q->webSocketConnected(id);
        }
    }

    // An explicit id yields that id if it is open; -1 yields open sockets newest first. Example: 0
    // open, 1 closed, 2 open gives [2] with newestOnly and [2, 0] without it.
    QList<int> targets(int connection, bool newestOnly) const
    {
        QList<int> ids;
        if (connection >= 0) {
            if (connection < sockets.size() && sockets[connection].open)
                ids.append(connection);
            return ids;
        }
        for (int i = int(sockets.size()) - 1; i >= 0; --i) {
            if (sockets[i].open && sockets[i].socket) {
                ids.append(i);
                if (newestOnly)
                    break;
            }
        }
        return ids;
    }
};

TestServer::TestServer(QObject *parent) : QObject(parent), d(std::make_unique<Private>(this))
{
    // First use may create the CA and abort the run when openssl fails.
    const TestCa &ca = TestCa::instance();
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(ca.serverCertificate());
    config.setPrivateKey(ca.serverKey());
    config.setPeerVerifyMode(QSslSocket::VerifyNone); // clients bring no certificate
    // HTTP/1.1 only: the recording and the WebSocket hand-over read HTTP/1.1 heads.
    config.setAllowedNextProtocols({QSslConfiguration::NextProtocolHttp1_1});
    d->tls.setSslConfiguration(config);
    connect(&d->tls, &QTcpServer::pendingConnectionAvailable, this, [this] { d->accept(); });
    connect(&d->webSockets, &QWebSocketServer::newConnection, this, [this] { d->onWebSocket(); });
    // Port 0 lets the OS pick a free port; port() reads it back.
    if (!d->tls.listen(QHostAddress::LocalHost, 0))
        qFatal("TestServer: cannot listen: %s", qPrintable(d->tls.errorString()));
}

TestServer::~TestServer()
{
    // Connections are aborted before the listeners close, so nothing stays open past the server.
    dropAllConnections();
    d->tls.close();
    d->webSockets.close();
}

quint16 TestServer::port() const
{
    return d->tls.serverPort();
}

QString TestServer::host() const
{
    return QStringLiteral("127.0.0.1:%1").arg(port());
}

QUrl TestServer::httpsUrl(const QString &path) const
{
    // The path is appended as is, so it should start with "/".
    return QUrl(QStringLiteral("https://") + host() + path);
}

QUrl TestServer::wssUrl(const QString &path) const
{
    return QUrl(QStringLiteral("wss://") + host() + path);
}

QSslConfiguration TestServer::clientSsl() const
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificate(TestCa::instance().caCertificate());
    return config;
}

QString TestServer::caFile() const
{
    return TestCa::instance().caFile();
}

QSslCertificate TestServer::caCertificate()
{
    return TestCa::instance().caCertificate();
}

void TestServer::enqueue(Answer answer)
{
    d->general.append(std::move(answer));
}

void TestServer::enqueue(Match match, Answer answer, int times)
{
    // A count of zero or less scripts nothing.
    if (times > 0)
        d->ruleQueue.append({std::move(match), std::move(answer), times});
}

void TestServer::always(Match match, Answer answer)
{
    d->standing.append({std::move(match), std::move(answer)});
}

void TestServer::setFallback(Answer answer)
{
    d->fallback = std::move(answer);
}

void TestServer::clearScript()
{
    // The fallback and the recorded requests are left untouched.
    d->ruleQueue.clear();
    d->standing.clear();
    d->general.clear();
}

int TestServer::pendingAnswers() const
{
    // Standing rules are not counted. Example: two general answers and one rule with 3 uses left
    // give 5.
    int n = int(d->general.size());
    for (const RuleAnswer &rule : d->ruleQueue)
        n += rule.remaining;
    return n;
}

void TestServer::replyRaw(int status, QByteArray body, HeaderList headers)
{
    enqueue(Answer::raw(status, std::move(body), std::move(headers)));
}

void TestServer::replyJson(int status, const QJsonObject &body)
{
    enqueue(Answer::json(status, body));
}

void TestServer::replyData(const QJsonObject &data)
{
    enqueue(Answer::data(data));
}

void TestServer::replyError(const QString &message, const QJsonValue &code)
{
    enqueue(Answer::error(message, code));
}

void TestServer::replyDropped()
{
    // One drop for each send attempt of the client, so every resend is dropped too.
    for (int i = 0; i < ClientSendAttempts; ++i)
        enqueue(Answer::dropped());
}

QList<RecordedRequest> TestServer::requests() const
{
    return d->requests;
}

int TestServer::requestCount() const
{
    return int(d->requests.size());
}

RecordedRequest TestServer::request(int index) const
{
    // Example: with 3 requests, -1 gives index 2 and -4 gives -1, which is out of range and yields
    // an empty request.
    const qsizetype i = index < 0 ? d->requests.size() + index : index;
    if (i < 0 || i >= d->requests.size())
        return {};
    return d->requests[i];
}

QList<RecordedRequest> TestServer::requestsMatching(const Match &match) const
{
    QList<RecordedRequest> result;
    for (const RecordedRequest &r : d->requests) {
        if (match.matches(r))
            result.append(r);
    }
    return result;
}

int TestServer::unscriptedCount() const
{
    return d->unscripted;
}

void TestServer::clearRequests()
{
    d->requests.clear();
    // WebSocket records and the attempt count are not reset.
    d->unscripted = 0;
}

bool TestServer::waitForRequests(int count, int timeoutMs)
{
    // Processes events while waiting; false on timeout.
    return QTest::qWaitFor([&] { return requestCount() >= count; }, timeoutMs);
}

void TestServer::setDiscardUploadBytes(bool discard)
{
    // The member keeps the opposite sense of the setter's argument.
    d->uploads.keepFileBytes = !discard;
}

void TestServer::setHashUploadBytes(bool hash)
{
    d->uploads.hashBytes = hash;
}

qint64 TestServer::peakBufferedBytes() const
{
    return d->peakBuffered;
}

void TestServer::setWebSocketPath(const QString &path)
{
    d->webSocketPath = path;
}

void TestServer::refuseWebSockets(WebSocketRefusal mode, int status)
{
    d->refusal = mode;
    d->refusalStatus = status;
}

int TestServer::webSocketCount() const
{
    // Closed connections are counted too.
    return int(d->sockets.size());
}

int TestServer::openWebSocketCount() const
{
    return int(std::count_if(d->sockets.cbegin(), d->sockets.cend(),
                             [](const WebSocketEntry &e) { return e.open; }));
}

bool TestServer::isWebSocketOpen(int connection) const
{
    return connection >= 0 && connection < d->sockets.size() && d->sockets[connection].open;
}

RecordedRequest TestServer::webSocketHandshake(int connection) const
{
    if (connection < 0 || connection >= d->sockets.size())
        return {};
    return d->sockets[connection].handshake;
}

int TestServer::webSocketAttempts() const
{
    return d->webSocketAttempts;
}

QStringList TestServer::webSocketMessages(int connection) const
{
    // Any negative id returns the messages of all connections in arrival order.
    if (connection < 0)
        return d->allMessages;
    if (connection >= d->sockets.size())
        return {};
    return d->sockets[connection].messages;
}

bool TestServer::sendText(const QString &text, int connection)
{
    // With newestOnly, targets() returns at most one id.
    const QList<int> ids = d->targets(connection, true);
    if (ids.isEmpty())
        return false;
    return d->sockets[ids.first()].socket->sendTextMessage(text) >= 0;
}

bool TestServer::sendJson(const QJsonObject &object, int connection)
{
    return sendText(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)),
                    connection);
}

void TestServer::closeWebSocket(int connection, QWebSocketProtocol::CloseCode code)
{
    for (int id : d->targets(connection, false))
        d->sockets[id].socket->close(code);
}

void TestServer::abortWebSocket(int connection)
{
    for (int id : d->targets(connection, false))
        d->sockets[id].socket->abort();
}

bool TestServer::waitForWebSockets(int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return webSocketCount() >= count; }, timeoutMs);
}

bool TestServer::waitForWebSocketMessages(int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return d->allMessages.size() >= count; }, timeoutMs);
}

void TestServer::dropAllConnections()
{
    // The member list is emptied before aborting, so the server keeps no handles to these
    // connections.
    for (const QPointer<HttpConnection> &c : std::exchange(d->connections, {})) {
        if (c)
            c->abort();
    }
    // -1 covers every WebSocket still open.
    abortWebSocket(-1);
}

} // namespace zelto::test
