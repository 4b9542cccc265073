/*
 * Serves one test-server connection as a state machine. readAvailable moves through Head, Body and
 * Waiting: readHead parses the request line, query and headers from peeked bytes, and readBody or
 * readChunked stream the body through consume. consume feeds an optional MultipartReader and, when
 * asked, keeps the raw body. A finished request is emitted, and the connection then waits for
 * writeAnswer, which returns to Head or closes. fail answers with a bodiless error and closes. A
 * WebSocket upgrade is emitted before its head is consumed, so detach can hand the socket over
 * with its bytes intact.
 */
#include "support/http_connection.h"

#include "support/multipart_reader.h"

#include <QSslSocket>
#include <QTimer>
#include <QUrl>

namespace zelto::test {

namespace {

// A request head must end within this many bytes; otherwise readHead answers 431.
constexpr qsizetype MaxHeadBytes = 64 * 1024;
// Caps each socket read at 256 KiB, so a large body reaches the multipart reader in pieces rather
// than as one buffer.
constexpr qint64 ReadChunk = 256 * 1024;

// Statuses that are not listed, such as the 431 sent by readHead, get the generic phrase "Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 413:
        return "Payload Too Large";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// '+' becomes a space before percent-decoding, so "a+b%2B" decodes to "a b+".
QString decodeFormComponent(QByteArray bytes)
{
    bytes.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
}

} // namespace

// The connection is a child of the socket, so deleting the socket on disconnect also deletes this
// object.
HttpConnection::HttpConnection(QSslSocket *socket, const UploadHandling &uploads,
                               QString webSocketPath)
    : QObject(socket), m_socket(socket), m_keepFileBytes(uploads.keepFileBytes),
      m_hashBytes(uploads.hashBytes), m_webSocketPath(std::move(webSocketPath))
{
    // New bytes on the socket drive the state machine.
    connect(socket, &QIODevice::readyRead, this, &HttpConnection::readAvailable);
    connect(socket, &QAbstractSocket::disconnected, this, [this] {
        m_state = State::Closed;
        if (m_socket)
            m_socket->deleteLater();
    });
    // Bytes may have arrived with the TLS handshake, before the signal was connected.
    if (socket->bytesAvailable() > 0)
        QTimer::singleShot(0, this, &HttpConnection::readAvailable);
}

HttpConnection::~HttpConnection() = default;

void HttpConnection::readAvailable()
{
    // After a request is emitted the state is Waiting and the check at 405 stops the loop. It
    // continues only when a slot answered synchronously and writeAnswer set Head again, which lets
    // pipelined requests already in the socket be read.
    while (m_socket && m_socket->bytesAvailable() > 0) {
        if (m_state == State::Head) {
            if (!readHead())
                return;
        }
        if (m_state == State::Body) {
            if (!readBody())
                return;
            // Waiting is set before the emit, so a writeAnswer called from a connected slot can
            // set Head without being overwritten afterwards.
            m_state = State::Waiting;
            if (m_multipart)
                m_current.parts = m_multipart->parts();
            m_multipart.reset();
            // std::exchange hands the finished request out and leaves m_current empty for the next
            // one.
            emit requestComplete(std::exchange(m_current, {}));
        }
        if (m_state != State::Head)
            return;
    }
}

bool HttpConnection::readHead()
{
    // The head is peeked, not read, so it stays in the socket while incomplete or when it is
    // passed to the WebSocket server.
    const QByteArray peeked = m_socket->peek(MaxHeadBytes);
    const qsizetype end = peeked.indexOf("\r\n\r\n");
    if (end < 0) {
        // Reaching 64 KiB without a blank line means the head will never fit, so the request is
        // answered with 431. Shorter input just waits for more bytes.
        if (peeked.size() >= MaxHeadBytes)
            fail(431);
        return false;
    }
    // Lines are split on '\n' only; the trimming below removes the '\r'.
    const QList<QByteArray> lines = peeked.left(end).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    // Exactly three space-separated pieces are required: "GET /a HTTP/1.1" passes, while a doubled
    // space adds an empty piece and gets 400.
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
        fail(400);
        return false;
    }

    RecordedRequest request;
    request.method = requestLine[0];
    const QByteArray target = requestLine[1];
    const qsizetype question = target.indexOf('?');
    // Only the path is percent-decoded here. Query items are split on the raw '&' and '=' before
    // decoding, so encoded "%26" or "%3D" inside a value does not split it.
    request.path = QUrl::fromPercentEncoding(question < 0 ? target : target.left(question));
    if (question >= 0) {
        request.rawQuery = target.mid(question + 1);
        for (const QByteArray &item : request.rawQuery.split('&')) {
            if (item.isEmpty())
                continue;
            const qsizetype eq = item.indexOf('=');
            // An item without '=' gets a null value: "a&b=1" gives (a, "") and (b, "1").
            request.query.append({decodeFormComponent(eq < 0 ? item : item.left(eq)),
                                  eq < 0 ? QString() : decodeFormComponent(item.mid(eq + 1))});
        }
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Lines without a colon, or with the colon first, are skipped. Repeated headers are all
        // kept in order.
        if (colon > 0)
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }

    const QByteArray upgrade = request.header("Upgrade").value_or(QByteArray()).toLower();
    if (request.path == m_webSocketPath && upgrade.contains("websocket")) {
        emit upgradeRequested(std::move(request));
        return false; // the head stays unread for the WebSocket server
    }

    // Consumes the head together with its terminating blank line (end + 4 bytes).
    m_socket->read(end + 4);
    const QByteArray connection = request.header("Connection").value_or(QByteArray()).toLower();
    // HTTP/1.0 requests always close after the answer, as does an explicit "Connection: close".
    m_closeAfterAnswer = connection.contains("close") || requestLine[2] == "HTTP/1.0";
    const QByteArray encoding =
        request.header("Transfer-Encoding").value_or(QByteArray()).toLower();
    m_chunked = encoding.contains("chunked");
    m_chunkState = ChunkState::Size;
    // A chunked body ignores Content-Length. A missing or non-numeric length gives 0, so the body
    // is complete at once.
    m_remaining = m_chunked ? 0 : request.header("Content-Length").value_or("0").toLongLong();
    const auto boundary =
        MultipartReader::boundaryOf(request.header("Content-Type").value_or(QByteArray()));
    const UploadHandling handling{.keepFileBytes = m_keepFileBytes, .hashBytes = m_hashBytes};
    // A multipart reader exists only when the Content-Type is multipart/form-data and carries a
    // non-empty boundary.
    m_multipart = boundary ? std::make_unique<MultipartReader>(*boundary, handling) : nullptr;
    // Raw bytes of a multipart body are kept only when file bytes are wanted, so a large upload is
    // not held twice.
    m_keepBody = m_keepFileBytes || !m_multipart;
    // Clients that wait for 100 Continue would otherwise hold the body back.
    if (request.header("Expect").value_or(QByteArray()).toLower() == "100-continue")
        m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    m_current = std::move(request);
    m_state = State::Body;
    return true;
}

bool HttpConnection::readBody()
{
    if (m_chunked)
        return readChunked();
    // Reads never go past m_remaining, so bytes of a following pipelined request stay in the
    // socket.
    while (m_remaining > 0 && m_socket->bytesAvailable() > 0) {
        const QByteArray bytes = m_socket->read(std::min(m_remaining, ReadChunk));
        m_remaining -= bytes.size();
        consume(bytes);
    }
    return m_remaining == 0;
}

bool HttpConnection::readChunked()
{
    for (;;) {
        switch (m_chunkState) {
        // The size line is hex, and any extension after ';' is ignored: "1a;x=y" means 26 bytes.
        case ChunkState::Size: {
            if (!m_socket->canReadLine())
                return false;
            const QByteArray line = m_socket->readLine().trimmed();
            bool ok = false;
            const qint64 size = line.split(';').first().toLongLong(&ok, 16);
            if (!ok || size < 0) {
                fail(400);
                return false;
            }
            m_remaining = size;
            // A zero-size chunk ends the data; trailer lines follow.
            m_chunkState = size == 0 ? ChunkState::Trailer : ChunkState::Data;
            break;
        }
        case ChunkState::Data:
            while (m_remaining > 0 && m_socket->bytesAvailable() > 0) {
                const QByteArray bytes = m_socket->read(std::min(m_remaining, ReadChunk));
                m_remaining -= bytes.size();
                consume(bytes);
            }
            if (m_remaining > 0)
                return false;
            m_chunkState = ChunkState::DataEnd;
            break;
        // The two bytes after a chunk's data are its CRLF and are discarded unchecked.
        case ChunkState::DataEnd:
            if (m_socket->bytesAvailable() < 2)
                return false;
            m_socket->read(2);
            m_chunkState = ChunkState::Size;
            break;
        // Trailer lines are skipped until the empty line that ends the body.
        case ChunkState::Trailer:
            if (!m_socket->canReadLine())
                return false;
            if (m_socket->readLine().trimmed().isEmpty())
                return true;
            break;
        }
    }
}

void HttpConnection::consume(const QByteArray &bytes)
{
    // bodySize counts every byte, including those that are neither kept nor stored by the
    // multipart reader.
    m_current.bodySize += bytes.size();
    if (m_multipart)
        m_multipart->feed(bytes);
    if (m_keepBody)
        m_current.body.append(bytes);
    // Reports how much is held in memory right now: unread socket bytes, the multipart reader's
    // buffer and any kept body.
    emit bufferedBytes(m_socket->bytesAvailable() +
                       (m_multipart ? m_multipart->bufferedBytes() : 0) +
                       (m_keepBody ? m_current.body.size() : 0));
}

void HttpConnection::writeAnswer(const Answer &answer)
{
    // Answers after the connection closed are ignored.
    if (!m_socket || m_state == State::Closed)
        return;
    // A dropped answer aborts the socket without sending anything.
    if (answer.drop) {
        abort();
        return;
    }
    const bool close = m_closeAfterAnswer || answer.closeAfter;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' +
                     reasonPhrase(answer.status) + "\r\n";
    bool hasLength = false;
    for (const auto &[name, value] : answer.headers) {
        out += name + ": " + value + "\r\n";
        // A Content-Length supplied by the answer, in any letter case, stops the computed one from
        // being added a second time.
        hasLength = hasLength || name.compare("Content-Length", Qt::CaseInsensitive) == 0;
    }
    if (!hasLength)
        out += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    out += close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    out += "\r\n";
    out += answer.body;
    m_socket->write(out);
    // disconnectFromHost closes only after pending written data is sent, so the answer still
    // reaches the client.
    if (close) {
        m_state = State::Closed;
        m_socket->disconnectFromHost();
        return;
    }
    m_state = State::Head;
    // A next request may already be buffered; read it from the event loop, not from here.
    if (m_socket->bytesAvailable() > 0)
        QTimer::singleShot(0, this, &HttpConnection::readAvailable);
}

// Closes at once and discards anything unsent, unlike the closing path of writeAnswer.
void HttpConnection::abort()
{
    m_state = State::Closed;
    if (m_socket)
        m_socket->abort();
}

// All signals from the socket to this object are cut and the object is unparented before its
// deferred deletion, so reading stops and the returned socket no longer carries this object with
// it.
QSslSocket *HttpConnection::detach()
{
    QSslSocket *socket = m_socket;
    m_state = State::Closed;
    socket->disconnect(this);
    setParent(nullptr);
    deleteLater();
    return socket;
}

// Waiting rather than Closed lets writeAnswer go through; closeAfter then closes, because the rest
// of the stream can no longer be parsed.
void HttpConnection::fail(int status)
{
    Answer answer;
    answer.status = status;
    answer.closeAfter = true;
    m_state = State::Waiting;
    writeAnswer(answer);
}

} // namespace zelto::test
