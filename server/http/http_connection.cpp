/*
 * Runs one client's HTTP/1.1 exchange over a TLS socket as a state machine. Head parses a request
 * head, and Body collects a Content-Length body in memory or in a temporary file. Handling awaits
 * the RequestHandler, Sending streams a file answer, Blocked waits for the client to read queued
 * output, and Draining discards the rest of a refused body. pullSocket, onBytesWritten and
 * finishResponse feed process(), which loops over buffered bytes so pipelined requests are read
 * one after another; socket reading is off outside Head, Body and Draining. An accepted WebSocket
 * upgrade hands the socket and leftover bytes to a new WebSocket and leaves this object Closed.
 */
#include "http/http_connection.h"

#include "http/gzip.h"
#include "http/http_server.h"
#include "http/request_head.h"
#include "http/request_handler.h"
#include "http/tls_socket.h"
#include "http/web_socket.h"

#include <QDeadlineTimer>
#include <QTemporaryFile>

namespace zelto::server::http {

namespace {

// Files go out 64 KB at a time while less than 256 KB waits in the socket, so a large file never
// sits in memory whole. Bodies under 1 KB are not gzipped.
constexpr qint64 SendChunk = 64 * 1024;
constexpr qint64 SendWatermark = 256 * 1024;
constexpr qsizetype GzipThreshold = 1024;

} // namespace

// Milliseconds on a monotonic clock, so wall-clock changes neither fire nor postpone time-outs.
qint64 HttpConnection::now()
{
    return QDeadlineTimer::current().deadline();
}

// The socket is parented to this object, so it lives as long as the connection. client starts as
// the peer until a head's forwarded headers are read.
HttpConnection::HttpConnection(TlsSocket *socket, HttpServer *server)
    : QObject(server), m_server(server), m_socket(socket)
{
    m_lastActivity = now();
    // The TLS handshake counts as the first head: it gets the same time to complete.
    m_headStarted = now();
    socket->setParent(this);
    m_request.peer = socket->peerAddress();
    m_request.client = m_request.peer;
    connect(socket, &TlsSocket::readyRead, this, &HttpConnection::pullSocket);
    connect(socket, &TlsSocket::bytesWritten, this, &HttpConnection::onBytesWritten);
    connect(socket, &TlsSocket::disconnected, this, &HttpConnection::onDisconnected);
}

// Removes a body file still on disk, for example after an abort mid-upload; on the normal path
// finishResponse removes it.
HttpConnection::~HttpConnection()
{
    if (m_bodyFile) {
        m_bodyFile->remove();
    }
}

// Disconnecting first keeps the socket's own disconnected signal away from onDisconnected, so only
// the caller reports this close to the server.
void HttpConnection::abort()
{
    m_state = State::Closed;
    if (m_socket) {
        disconnect(m_socket, nullptr, this, nullptr);
        m_socket->abort();
    }
}

// Idle means between requests with nothing at all received: no head begun, nothing buffered and
// nothing waiting in the socket.
bool HttpConnection::isIdle() const
{
    return m_state == State::Head && m_headStarted < 0 && m_buffer.isEmpty() && m_socket &&
           m_socket->bytesReceived() == 0;
}

std::optional<HttpConnection::Standing> HttpConnection::standing() const
{
    const qint64 t = now();
    switch (m_state) {
    case State::Head:
        if (isIdle()) {
            return Standing{1, 0, m_lastActivity};
        }
        [[fallthrough]];
    case State::Body:
    case State::Draining: {
        // The slowest first: bytes of this request per second since it began (the TLS
        // handshake or the head's first byte), the oldest among equals.
        const bool body = m_state != State::Head;
        // Before a head's first byte, the last activity serves as its start.
        const qint64 started = body                 ? m_bodyStarted
                               : m_headStarted >= 0 ? m_headStarted
                                                    : m_lastActivity;
        const qint64 received = body ? m_bodyReceived : m_buffer.size();
        // At least 1 ms, so a request that has just begun does not divide by zero.
        const qint64 elapsed = qMax<qint64>(1, t - started);
        // The rate is bytes per millisecond times a million, that is bytes per second times 1000.
        // A 4000-byte head after 2000 ms gives 4000*1000000/2000 = 2000000. Group 1 is idle
        // keep-alives and group 2 is connections sending; Handling and Closed are not ranked.
        return Standing{0, received * 1'000'000 / elapsed, started};
    }
    case State::Sending:
    case State::Blocked:
        return Standing{2, 0, m_lastActivity};
    case State::Handling:
    case State::Closed:
        break;
    }
    return std::nullopt;
}

void HttpConnection::onBytesWritten()
{
    m_lastActivity = now();
    if (m_state == State::Sending) {
        pumpFile();
    } else if (m_state == State::Blocked &&
               m_socket->bytesToWrite() <= m_server->settings().outputLimit / 2) {
        m_state = State::Head;
        setReadingFor(m_state);
        process();
    }
}

void HttpConnection::setReadingFor(State state)
{
    // Reading stops while a request is handled or a file is sent: the next request waits in
    // the kernel (and TCP holds the client back) instead of in memory.
    if (m_socket) {
        m_socket->setReading(state == State::Head || state == State::Body ||
                             state == State::Draining);
    }
}

void HttpConnection::checkTimeouts()
{
    const auto &s = m_server->settings();
    const qint64 t = now();
    bool expired = false;
    switch (m_state) {
    case State::Head:
        // In Head, a head under way (including the TLS handshake, timed from the constructor) gets
        // headTimeoutMs in total. An idle keep-alive gets idleTimeoutMs from its last activity.
        expired = m_headStarted >= 0 ? t - m_headStarted > s.headTimeoutMs
                                     : t - m_lastActivity > s.idleTimeoutMs;
        break;
    case State::Body: {
        // A steady trickle keeps the stall time-out away, not this: the body as a whole
        // must arrive at a minimum average rate.
        const qint64 elapsed = t - m_bodyStarted;
        // With bodyMinRate read as bytes per second, a bodyGraceMs of 2000 and a rate of 1000
        // require at least (12000-2000)*1000/1000 = 10000 bytes by 12 s.
        expired = t - m_lastActivity > s.stallTimeoutMs ||
                  (elapsed > s.bodyGraceMs &&
                   m_bodyReceived * 1000 < (elapsed - s.bodyGraceMs) * s.bodyMinRate);
        break;
    }
    case State::Draining:
    case State::Sending:
    case State::Blocked:
        expired = t - m_lastActivity > s.stallTimeoutMs;
        break;
    case State::Handling:
    case State::Closed:
        break;
    }
    // A connection that times out is cut without an answer.
    if (expired) {
        abort();
        m_server->connectionClosed(this);
    }
}

// Data arriving while Handling, Sending or Blocked only refreshes the activity time; it is read
// once the state returns to Head.
void HttpConnection::pullSocket()
{
    m_lastActivity = now();
    if (m_state == State::Head || m_state == State::Body || m_state == State::Draining) {
        process();
    }
}

void HttpConnection::process()
{
    // m_processing stops a nested call, from finishResponse inside a handler that answered at
    // once, from starting a second loop. The outer loop picks up the new state instead.
    if (m_processing) {
        return;
    }
    m_processing = true;
    const QPointer<HttpConnection> self(this);
    // The QPointer notices if a step deleted this connection. The loop ends when a step changes
    // neither the state nor the buffer size.
    while (self && m_socket &&
           (m_state == State::Head || m_state == State::Body || m_state == State::Draining)) {
        // Whole pipelined requests can wait in the buffer: it is topped up only while small.
        if (m_socket->bytesReceived() > 0 && m_buffer.size() < TlsSocket::InputLimit) {
            m_buffer.append(m_socket->takeReceived());
        }
        const State before = m_state;
        const qsizetype size = m_buffer.size();
        switch (m_state) {
        case State::Head:
            readHead();
            break;
        case State::Body:
            readBody();
            break;
        case State::Draining:
            readDrain();
            break;
        default:
            break;
        }
        if (!self || (m_state == before && m_buffer.size() == size)) {
            break;
        }
    }
    if (self) {
        m_processing = false;
    }
}

bool HttpConnection::readHead()
{
    const auto &settings = m_server->settings();
    // Empty lines before a request line are skipped.
    while (m_buffer.startsWith("\r\n")) {
        m_buffer.remove(0, 2);
    }
    RequestHead head = parseRequestHead(m_buffer, settings.maxHeadBytes);
    switch (head.result) {
    case RequestHead::Result::Incomplete:
        // The head timer starts at the first buffered byte of a head, unless it already runs from
        // the TLS handshake.
        if (!m_buffer.isEmpty() && m_headStarted < 0) {
            m_headStarted = now();
        }
        return false;
    case RequestHead::Result::TooLarge:
        refuse(HttpResponse::error(431, QStringLiteral("Слишком большие заголовки запроса")));
        return false;
    case RequestHead::Result::Malformed:
        m_headStarted = -1;
        refuse(HttpResponse::error(400, QStringLiteral("Некорректный HTTP-запрос")));
        return true;
    case RequestHead::Result::Complete:
        break;
    }
    // Times the request from its complete head to its last byte sent, for logRequest.
    m_requestTimer.start();
    m_buffer.remove(0, head.consumed);
    m_headStarted = -1;

    // The parsed request knows nothing of the socket, so the peer address is carried over.
    const QHostAddress peer = m_request.peer;
    m_request = std::move(head.request);
    m_request.peer = peer;
    m_request.client = forwardedClient();
    const QByteArray connection = m_request.header("connection");
    // HTTP/1.1 stays open unless the client sends close; HTTP/1.0 closes unless it asks for
    // keep-alive.
    m_keepAlive = head.http11 ? !headerHasToken(connection, "close")
                              : headerHasToken(connection, "keep-alive");
    // HEAD answers carry the full headers, Content-Length included, but no body.
    m_headOnly = m_request.method == "HEAD";

    if (m_request.path == settings.webSocketPath && !m_request.header("upgrade").isEmpty()) {
        // An upgrade is an HTTP/1.1 exchange that names itself in Connection; anything else
        // may be read differently by a proxy in between.
        if (!head.http11 || !headerHasToken(connection, "upgrade")) {
            refuse(HttpResponse::error(400, QStringLiteral("Некорректный запрос WebSocket")));
            return true;
        }
        upgrade();
        return false;
    }
    startBody();
    return true;
}

QHostAddress HttpConnection::forwardedClient() const
{
    const auto &proxies = m_server->settings().trustedProxies;
    if (!proxies.contains(m_request.peer)) {
        return m_request.peer;
    }
    // The rightmost address that is not one of our proxies is the one a proxy of ours saw;
    // anything left of it was written by the client and proves nothing.
    QByteArray forwarded;
    for (const auto &h : m_request.headers) {
        if (h.first == "x-forwarded-for") {
            forwarded += (forwarded.isEmpty() ? "" : ",") + h.second;
        }
    }
    // Several X-Forwarded-For headers were joined in order. For "A, B, C" with C a trusted proxy,
    // the scan from the right skips C and returns B; A is never consulted. An unparsable hop stops
    // the scan and the peer is used.
    const QList<QByteArray> hops = forwarded.split(',');
    for (auto it = hops.crbegin(); it != hops.crend(); ++it) {
        const QHostAddress hop(QString::fromLatin1(it->trimmed()));
        if (hop.isNull()) {
            break;
        }
        if (!proxies.contains(hop)) {
            return hop;
        }
    }
    return m_request.peer;
}

void HttpConnection::upgrade()
{
    const QByteArray accept = WebSocket::acceptKey(m_request);
    if (accept.isEmpty()) {
        refuse(HttpResponse::error(400, QStringLiteral("Некорректный запрос WebSocket")));
        return;
    }
    // The 101 head is written before the socket is handed over. Bytes the client sent right after
    // its head go to the WebSocket as its first input.
    m_status = 101;
    m_server->handler()->logRequest(m_request, m_status, m_requestTimer.nsecsElapsed() / 1000);
    m_socket->write(WebSocket::switchingProtocols(accept));
    disconnect(m_socket, nullptr, this, nullptr);
    TlsSocket *socket = std::exchange(m_socket, nullptr);
    m_state = State::Closed;
    const auto &s = m_server->settings();
    auto *webSocket = new WebSocket(socket, m_request, std::exchange(m_buffer, QByteArray()),
                                    {s.wsPauseBytes, s.wsMaxQueuedBytes, s.wsWriteStallMs});
    m_server->connectionClosed(this);
    emit m_server->newWebSocket(webSocket);
}

void HttpConnection::startBody()
{
    // Chunked bodies are refused; only a Content-Length body is read.
    if (!m_request.header("transfer-encoding").isEmpty()) {
        refuse(HttpResponse::error(411, QStringLiteral("Требуется заголовок Content-Length")));
        return;
    }
    const QByteArray lengthText = m_request.header("content-length");
    qint64 length = 0;
    if (!lengthText.isEmpty()) {
        // At most 18 digits keeps the value below 10^18, inside qint64. Signs and spaces fail the
        // digit check, so "+5" and " 5" are both refused.
        bool ok = lengthText.size() <= 18;
        for (char c : lengthText) {
            ok = ok && c >= '0' && c <= '9';
        }
        length = ok ? lengthText.toLongLong(&ok) : 0;
        if (!ok) {
            refuse(HttpResponse::error(400, QStringLiteral("Некорректный Content-Length")));
            return;
        }
    }
    m_request.bodySize = length;
    m_bodyRemaining = length;
    // The handler decides per request whether to refuse, the size limit and whether the body goes
    // to a file.
    const BodyPlan plan = m_server->handler()->planBody(m_request);
    if (plan.refusal) {
        refuse(*plan.refusal);
        return;
    }
    if (length > plan.limit) {
        refuse(HttpResponse::error(413, plan.tooLargeMessage));
        return;
    }
    if (m_request.header("expect").toLower() == "100-continue" && length > 0) {
        // The client waits for this before it sends the body.
        m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    }
    if (length > 0 && plan.toFile) {
        // QTemporaryFile only picks a unique name, with auto-remove off so the file outlives it.
        // The file is then reopened through m_bodyFile, which readBody writes and finishResponse
        // or the destructor deletes.
        QTemporaryFile file(m_server->settings().tempDir + QStringLiteral("/body-XXXXXX"));
        file.setAutoRemove(false);
        if (!file.open()) {
            refuse(HttpResponse::error(500, QStringLiteral("Не удалось принять файл")));
            return;
        }
        m_request.bodyFile = file.fileName();
        file.close();
        m_bodyFile = std::make_unique<QFile>(m_request.bodyFile);
        if (!m_bodyFile->open(QIODevice::WriteOnly)) {
            refuse(HttpResponse::error(500, QStringLiteral("Не удалось принять файл")));
            return;
        }
    }
    // A zero-length body goes straight to the handler without entering Body.
    if (length == 0) {
        dispatch();
    } else {
        m_state = State::Body;
        m_bodyStarted = now();
        m_bodyReceived = 0;
    }
}

void HttpConnection::readBody()
{
    const qint64 take = qMin<qint64>(m_bodyRemaining, m_buffer.size());
    if (take <= 0) {
        return;
    }
    m_bodyReceived += take;
    if (m_bodyFile) {
        // On a short write the bytes are still counted off, so closeGracefully drains only the
        // part not yet received.
        if (m_bodyFile->write(m_buffer.constData(), take) != take) {
            m_bodyRemaining -= take;
            m_buffer.remove(0, take);
            refuse(HttpResponse::error(500, QStringLiteral("Не удалось сохранить файл")));
            return;
        }
    } else {
        m_request.body.append(m_buffer.constData(), take);
    }
    m_buffer.remove(0, take);
    m_bodyRemaining -= take;
    if (m_bodyRemaining == 0) {
        if (m_bodyFile) {
            // The last bytes are still in QFile's buffer: a full disk shows only here.
            const bool written = m_bodyFile->flush();
            m_bodyFile->close();
            if (!written || m_bodyFile->error() != QFileDevice::NoError) {
                refuse(HttpResponse::error(500, QStringLiteral("Не удалось сохранить файл")));
                return;
            }
        }
        dispatch();
    }
}

void HttpConnection::readDrain()
{
    const qint64 take = qMin<qint64>(m_bodyRemaining, m_buffer.size());
    m_buffer.remove(0, take);
    m_bodyRemaining -= take;
    if (m_bodyRemaining <= 0) {
        closeGracefully();
    }
}

void HttpConnection::dispatch()
{
    m_state = State::Handling;
    setReadingFor(m_state);
    // The handler gets its own copy. Clearing the body frees the connection's copy, whose other
    // fields send() and logRequest still read.
    HttpRequest request = m_request;
    m_request.body.clear();
    runHandler(std::move(request));
}

QCoro::Task<> HttpConnection::runHandler(HttpRequest request)
{
    const QPointer<HttpConnection> self(this);
    RequestHandler *handler = m_server->handler();
    HttpResponse response;
    try {
        // Any exception from the handler becomes a 500. The QPointer and state check drop the
        // answer if the connection died or was closed while the handler ran.
        response = co_await handler->handle(std::move(request));
    } catch (...) {
        response = HttpResponse::error(500, QStringLiteral("Внутренняя ошибка сервера"));
    }
    if (self && m_state == State::Handling) {
        send(std::move(response));
    }
}

void HttpConnection::send(HttpResponse response)
{
    m_status = response.status;
    // Only in-memory bodies of at least 1 KB that are compressible, not already gzipped and sent
    // to a gzip-accepting client are compressed. Vary is still sent for each compressible answer,
    // compressed or not.
    if (response.compressible && !response.gzipped && response.filePath.isEmpty() &&
        response.body.size() >= GzipThreshold && m_request.acceptsGzip()) {
        response.body = gzipCompress(response.body);
        response.gzipped = true;
    }
    // Once a close is decided for this connection it holds for every later response.
    const bool close = m_closeAfterResponse || !m_keepAlive || response.closeConnection;
    m_closeAfterResponse = close;
    if (!response.filePath.isEmpty()) {
        m_sendFile = std::make_unique<QFile>(response.filePath);
        // A file that cannot be opened becomes a 404 with an in-memory body, and that status is
        // the one logged.
        if (!m_sendFile->open(QIODevice::ReadOnly)) {
            m_sendFile.reset();
            response = HttpResponse::error(404, QStringLiteral("Файл не найден"));
            m_status = response.status;
        } else {
            response.fileSize = m_sendFile->size();
        }
    }
    const qint64 length = m_sendFile ? response.fileSize : response.body.size();

    QByteArray head;
    head.reserve(384);
    head.append("HTTP/1.1 ").append(QByteArray::number(response.status)).append(' ');
    head.append(reasonPhrase(response.status)).append("\r\n");
    if (!response.contentType.isEmpty()) {
        head.append("Content-Type: ").append(response.contentType).append("\r\n");
    }
    head.append("Content-Length: ").append(QByteArray::number(length)).append("\r\n");
    if (response.gzipped) {
        head.append("Content-Encoding: gzip\r\n");
    }
    if (response.compressible) {
        head.append("Vary: Accept-Encoding\r\n");
    }
    head.append("X-Content-Type-Options: nosniff\r\n");
    for (const auto &h : response.headers) {
        head.append(h.first).append(": ").append(h.second).append("\r\n");
    }
    head.append(close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n");

    // A HEAD answer for a file sends only the head with the file's length, and the file is closed
    // unread.
    if (m_sendFile && !m_headOnly) {
        m_socket->write(head);
        m_sendRemaining = length;
        m_state = State::Sending;
        setReadingFor(m_state);
        pumpFile();
        return;
    }
    m_sendFile.reset();
    // The body (often a cached answer shared with others) is not copied behind the head: both
    // go out together.
    m_socket->write(head, m_headOnly ? QByteArray() : response.body);
    finishResponse();
}

void HttpConnection::pumpFile()
{
    if (!m_sendFile) {
        return;
    }
    // pumpFile runs again from onBytesWritten as the socket drains.
    while (m_sendRemaining > 0 && m_socket->bytesToWrite() < SendWatermark) {
        const QByteArray chunk = m_sendFile->read(qMin(SendChunk, m_sendRemaining));
        // The head already promised the full length, so a file that yields less can only be
        // answered by cutting the connection.
        if (chunk.isEmpty()) {
            abort();
            m_server->connectionClosed(this);
            return;
        }
        m_socket->write(chunk);
        m_sendRemaining -= chunk.size();
    }
    if (m_sendRemaining == 0) {
        m_sendFile.reset();
        finishResponse();
    }
}

void HttpConnection::finishResponse()
{
    m_server->handler()->logRequest(m_request, m_status, m_requestTimer.nsecsElapsed() / 1000);
    // The uploaded body file is deleted as soon as its request is answered.
    if (m_bodyFile) {
        m_bodyFile->remove();
        m_bodyFile.reset();
    }
    if (m_closeAfterResponse) {
        closeGracefully();
        return;
    }
    HttpRequest fresh;
    fresh.peer = m_request.peer;
    // client is reset to the peer; readHead computes it again from the next head.
    fresh.client = m_request.peer;
    m_request = fresh;
    m_headStarted = -1;
    // A peer that sends requests without reading the answers would have them pile up here:
    // read no further until it has taken most of them.
    m_state = m_socket->bytesToWrite() > m_server->settings().outputLimit ? State::Blocked
                                                                         : State::Head;
    setReadingFor(m_state);
    if (m_state == State::Blocked) {
        return;
    }
    // Called from within process(), it only resets the state; the running loop then reads the next
    // pipelined request.
    if (!m_processing) {
        process();
    }
}

void HttpConnection::refuse(HttpResponse response)
{
    if (!m_requestTimer.isValid()) {
        m_requestTimer.start();
    }
    // The answer goes out at once; closeGracefully() then drops whatever body still arrives.
    m_closeAfterResponse = true;
    m_state = State::Handling;
    send(std::move(response));
}

void HttpConnection::closeGracefully()
{
    if (m_state == State::Closed && !m_socket) {
        return;
    }
    // Draining happens only when at most drainLimit bytes remain; a larger rest is not read, and
    // the socket closes at once.
    if (m_bodyRemaining > 0 && m_bodyRemaining <= m_server->settings().drainLimit &&
        m_state != State::Draining && m_socket && !m_socket->isClosed()) {
        // A refused body is still arriving: read and drop it so the client gets to read the
        // answer instead of a reset, then close.
        m_bodyFile.reset();
        m_state = State::Draining;
        setReadingFor(m_state);
        m_lastActivity = now();
        return;
    }
    m_state = State::Closed;
    if (m_socket) {
        // Lets the queued answer go out before the socket closes.
        m_socket->closeAfterWriting();
    }
}

// Reached only for closes the peer or the TLS layer causes; abort() and upgrade() disconnect this
// slot first.
void HttpConnection::onDisconnected()
{
    m_state = State::Closed;
    m_server->connectionClosed(this);
}

} // namespace zelto::server::http
