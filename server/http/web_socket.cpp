/*
 * Serves the WebSocket protocol over an already encrypted TlsSocket. Static helpers check an HTTP
 * upgrade request and build the 101 answer and outgoing frames. WebSocket takes ownership of the
 * socket and appends the socket's decrypted bytes to its own buffer. parse hands that buffer to
 * WebSocketFrameReader, which returns one event per complete message or control frame and turns
 * text messages, pings, pongs, closes and protocol errors into signals or replies. Output goes
 * through queue, which drops a peer whose backlog passes maxQueuedBytes; parse stops reading while
 * unsent output exceeds pauseBytes, and onBytesWritten resumes it.
 */
#include "http/web_socket.h"

#include "http/tls_socket.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QtEndian>

namespace zelto::server::http {

namespace {

constexpr int OpContinuation = 0x0;
constexpr int OpText = 0x1;
constexpr int OpBinary = 0x2;
constexpr int OpClose = 0x8;
constexpr int OpPing = 0x9;
constexpr int OpPong = 0xA;

constexpr quint16 CloseNormal = 1000;
constexpr quint16 CloseProtocolError = 1002;
constexpr quint16 CloseInvalidData = 1007;
constexpr quint16 CloseTooBig = 1009;

// Server frames are unmasked and never fragmented (FIN is always set). The length has three
// encodings: 200 bytes becomes 126, 0x00, 0xC8; 70000 bytes becomes 127 followed by eight
// big-endian bytes; anything under 126 fits in the second byte.
QByteArray frame(int opcode, const QByteArray &payload)
{
    QByteArray out;
    out.reserve(payload.size() + 10);
    out.append(char(0x80 | opcode));
    const qsizetype n = payload.size();
    if (n < 126) {
        out.append(char(n));
    } else if (n <= 0xFFFF) {
        out.append(char(126));
        out.append(char(n >> 8)).append(char(n & 0xFF));
    } else {
        out.append(char(127));
        for (int shift = 56; shift >= 0; shift -= 8) {
            out.append(char((quint64(n) >> shift) & 0xFF));
        }
    }
    out.append(payload);
    return out;
}

} // namespace

// Decodes each multibyte sequence and rejects stray continuation bytes, lead bytes from 0xF8 up,
// overlong forms, values above 0x10FFFF and surrogates. For example, C0 80 decodes to 0, which is
// below min 0x80, so it is rejected.
bool WebSocket::isValidUtf8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const uchar c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra = 0;
        char32_t cp = 0;
        char32_t min = 0;
        if ((c & 0xE0) == 0xC0) {
            extra = 1, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, cp = c & 0x07, min = 0x10000;
        } else {
            return false;
        }
        // A sequence cut off at the end fails: with n = 2, i = 1 and a two-byte lead (extra = 1),
        // 2 - 1 <= 1 holds.
        if (n - i <= extra) {
            return false;
        }
        for (int k = 1; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

// 1004 to 1006 and 1015 fall outside the accepted ranges, as do 0 to 999 and 5000 and up.
bool WebSocket::isValidCloseCode(quint16 code)
{
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) ||
           (code >= 3000 && code <= 4999);
}

// An empty result means the request is not a usable upgrade. The key must decode to exactly 16
// bytes. The answer is the base64 SHA-1 of the key as sent, joined to the protocol's fixed suffix.
QByteArray WebSocket::acceptKey(const HttpRequest &request)
{
    const QByteArray key = request.header("sec-websocket-key").trimmed();
    if (request.method != "GET" || request.header("sec-websocket-version").trimmed() != "13" ||
        QByteArray::fromBase64(key).size() != 16 ||
        !request.header("upgrade").toLower().contains("websocket")) {
        return {};
    }
    return QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                    QCryptographicHash::Sha1)
        .toBase64();
}

QByteArray WebSocket::switchingProtocols(const QByteArray &acceptKey)
{
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Accept: " +
           acceptKey + "\r\n\r\n";
}

QByteArray WebSocket::textFrame(const QByteArray &utf8)
{
    return frame(OpText, utf8);
}

// The socket is reparented, so it is deleted with this object. Quiet mode releases OpenSSL's
// buffers while the connection waits. leftover holds bytes that followed the upgrade request in
// the same read.
WebSocket::WebSocket(TlsSocket *socket, HttpRequest handshake, const QByteArray &leftover,
                     Limits limits, QObject *parent)
    : QObject(parent), m_socket(socket), m_handshake(std::move(handshake)), m_limits(limits),
      m_buffer(leftover)
{
    m_handshake.body.clear();
    socket->setParent(this);
    socket->setQuiet(true);
    socket->setReading(true);
    connect(socket, &TlsSocket::readyRead, this, &WebSocket::onReadable);
    connect(socket, &TlsSocket::bytesWritten, this, &WebSocket::onBytesWritten);
    // Both this lambda and the closed-at-start branch set m_closed, so disconnected is emitted
    // once at most.
    connect(socket, &TlsSocket::disconnected, this, [this] {
        if (!m_closed) {
            m_closed = true;
            emit disconnected();
        }
    });
    if (socket->isClosed()) {
        // The peer left between the upgrade and now: report it once the owner listens.
        m_closed = true;
        QMetaObject::invokeMethod(this, &WebSocket::disconnected, Qt::QueuedConnection);
    } else if (!m_buffer.isEmpty()) {
        // Queued rather than parsed here, so the owner can connect to textMessage before the first
        // message is emitted.
        QMetaObject::invokeMethod(this, &WebSocket::parse, Qt::QueuedConnection);
    }
}

WebSocket::~WebSocket() = default;

void WebSocket::sendFrame(const QByteArray &bytes)
{
    if (!m_closing && !m_closed) {
        queue(bytes);
    }
}

// The limit counts what the socket still holds plus this frame. close() writes directly and is not
// bound by it.
void WebSocket::queue(const QByteArray &bytes)
{
    if (m_socket->bytesToWrite() + bytes.size() > m_limits.maxQueuedBytes) {
        // The peer takes nothing: drop it. Later, since the caller may be walking a list of
        // sockets that the disconnection changes.
        m_closing = true;
        // Clearing the buffer and turning reading off stop parse from handling anything more
        // before the queued abort runs.
        m_buffer.clear();
        m_socket->setReading(false);
        QMetaObject::invokeMethod(this, &WebSocket::abort, Qt::QueuedConnection);
        return;
    }
    m_socket->write(bytes);
}

bool WebSocket::isWriteStalled() const
{
    return !m_closed && m_socket->writeStalledMs() > m_limits.writeStallMs;
}

void WebSocket::onBytesWritten()
{
    // Reading resumes at half the pause threshold, so it does not flip on and off around one
    // value. With a pauseBytes of 64 KB, reading stops above 64 KB and starts again at 32 KB or
    // less.
    if (m_paused && m_socket->bytesToWrite() <= m_limits.pauseBytes / 2) {
        m_paused = false;
        m_socket->setReading(true);
        parse();
    }
}

void WebSocket::ping()
{
    sendFrame(frame(OpPing, {}));
}

void WebSocket::close(quint16 code, const QByteArray &reason)
{
    if (m_closing || m_closed) {
        return;
    }
    // The reason is cut to 120 bytes, which keeps the payload within the 125 bytes a control frame
    // may carry.
    QByteArray payload(2, Qt::Uninitialized);
    qToBigEndian(code, payload.data());
    payload.append(reason.left(120));
    m_socket->write(frame(OpClose, payload));
    m_closing = true;
    m_socket->closeAfterWriting();
}

void WebSocket::abort()
{
    m_socket->abort();
}

void WebSocket::fail(quint16 code)
{
    m_buffer.clear();
    close(code);
}

void WebSocket::onReadable()
{
    m_buffer.append(m_socket->takeReceived());
    parse();
}

void WebSocket::parse()
{
    const QPointer<WebSocket> self(this);
    // self guards against a textMessage or pong handler deleting this object. m_closing also ends
    // the loop after a close or an overflow in queue.
    while (self && !m_closing && !m_buffer.isEmpty()) {
        if (m_socket->bytesToWrite() > m_limits.pauseBytes) {
            // Answers (pongs) pile up unread: read nothing more until the peer catches up.
            m_paused = true;
            m_socket->setReading(false);
            return;
        }
        const auto event = m_reader.next(m_buffer);
        if (!event) {
            return;
        }
        switch (event->kind) {
        case WebSocketFrameReader::Event::Text:
            emit textMessage(event->payload);
            break;
        case WebSocketFrameReader::Event::Binary:
            // Binary messages are taken off the buffer and dropped.
            break;
        case WebSocketFrameReader::Event::Ping:
            queue(frame(OpPong, event->payload));
            break;
        case WebSocketFrameReader::Event::Pong:
            emit pong();
            break;
        case WebSocketFrameReader::Event::Close:
        case WebSocketFrameReader::Event::Error:
            // A peer's close and a reader error both end in close() with the chosen code, so a
            // valid peer code is echoed back.
            fail(event->code);
            return;
        }
    }
}

// Returns nullopt, with the buffer left as it was, while a whole frame has not arrived yet.
// Non-final fragments are consumed inside the loop, and only a finished message or a control frame
// is returned.
std::optional<WebSocketFrameReader::Event> WebSocketFrameReader::next(QByteArray &buffer)
{
    while (buffer.size() >= 2) {
        const auto *b = reinterpret_cast<const uchar *>(buffer.constData());
        const bool fin = b[0] & 0x80;
        const int opcode = b[0] & 0x0F;
        const bool masked = b[1] & 0x80;
        quint64 length = b[1] & 0x7F;
        qsizetype offset = 2;
        if (length == 126) {
            if (buffer.size() < 4) {
                return std::nullopt;
            }
            length = qFromBigEndian<quint16>(b + 2);
            offset = 4;
        } else if (length == 127) {
            if (buffer.size() < 10) {
                return std::nullopt;
            }
            length = qFromBigEndian<quint64>(b + 2);
            offset = 10;
        }
        const bool control = opcode & 0x8;
        // Clients must mask; reserved bits mean extensions we never agreed to.
        if ((b[0] & 0x70) || !masked || (control && (!fin || length > 125))) {
            return error(CloseProtocolError);
        }
        // This is checked from the header alone, before the payload arrives, so an oversized
        // message fails without being buffered. It also catches fragments whose sum would pass
        // MaxMessage.
        if (length > quint64(WebSocket::MaxMessage) ||
            (!control && quint64(m_message.size()) + length > quint64(WebSocket::MaxMessage))) {
            return error(CloseTooBig);
        }
        // Four mask bytes follow the length. For example, a masked 5-byte text frame needs 2 + 4 +
        // 5 = 11 bytes.
        if (buffer.size() < offset + 4 + qsizetype(length)) {
            return std::nullopt;
        }
        const uchar *mask = b + offset;
        QByteArray payload(qsizetype(length), Qt::Uninitialized);
        for (qsizetype i = 0; i < qsizetype(length); ++i) {
            payload[i] = char(b[offset + 4 + i] ^ mask[i % 4]);
        }
        buffer.remove(0, offset + 4 + qsizetype(length));

        switch (opcode) {
        case OpText:
        case OpBinary:
        case OpContinuation: {
            // A continuation is valid only inside a fragmented message (m_messageOpcode >= 0), and
            // a new text or binary frame only outside one.
            if ((opcode == OpContinuation) != (m_messageOpcode >= 0)) {
                return error(CloseProtocolError);
            }
            if (opcode != OpContinuation) {
                m_messageOpcode = opcode;
            }
            m_message.append(payload);
            if (!fin) {
                continue;
            }
            const bool text = m_messageOpcode == OpText;
            m_messageOpcode = -1;
            QByteArray message = std::exchange(m_message, QByteArray());
            if (text && !WebSocket::isValidUtf8(message)) {
                return error(CloseInvalidData);
            }
            return Event{text ? Event::Text : Event::Binary, std::move(message), 0};
        }
        case OpPing:
            return Event{Event::Ping, std::move(payload), 0};
        case OpPong:
            return Event{Event::Pong, std::move(payload), 0};
        case OpClose: {
            // No code at all is answered with a normal close; a code that may not be sent, a
            // one-byte payload or a reason that is not UTF-8 is an error, not echoed.
            quint16 code = CloseNormal;
            // A one-byte payload cannot hold a code and is a protocol error.
            if (payload.size() == 1) {
                code = CloseProtocolError;
            } else if (payload.size() >= 2) {
                code = qFromBigEndian<quint16>(payload.constData());
                if (!WebSocket::isValidCloseCode(code)) {
                    code = CloseProtocolError;
                } else if (!WebSocket::isValidUtf8(QByteArrayView(payload).sliced(2))) {
                    code = CloseInvalidData;
                }
            }
            return Event{Event::Close, std::move(payload), code};
        }
        default:
            return error(CloseProtocolError);
        }
    }
    return std::nullopt;
}

// Any partial fragmented message is discarded, so the reader starts clean if it is used again.
WebSocketFrameReader::Event WebSocketFrameReader::error(quint16 code)
{
    m_message.clear();
    m_messageOpcode = -1;
    return Event{Event::Error, {}, code};
}

} // namespace zelto::server::http
