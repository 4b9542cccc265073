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
constexpr quint16 CloseTooBig = 1009;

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

WebSocket::WebSocket(TlsSocket *socket, HttpRequest handshake, const QByteArray &leftover,
                     QObject *parent)
    : QObject(parent), m_socket(socket), m_handshake(std::move(handshake)), m_buffer(leftover)
{
    m_handshake.body.clear();
    socket->setParent(this);
    socket->setQuiet(true);
    socket->setReading(true);
    connect(socket, &TlsSocket::readyRead, this, &WebSocket::onReadable);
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
        QMetaObject::invokeMethod(this, &WebSocket::parse, Qt::QueuedConnection);
    }
}

WebSocket::~WebSocket() = default;

void WebSocket::sendFrame(const QByteArray &bytes)
{
    if (!m_closing && !m_closed) {
        m_socket->write(bytes);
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
    while (self && !m_closing && m_buffer.size() >= 2) {
        const auto *b = reinterpret_cast<const uchar *>(m_buffer.constData());
        const bool fin = b[0] & 0x80;
        const int opcode = b[0] & 0x0F;
        const bool masked = b[1] & 0x80;
        quint64 length = b[1] & 0x7F;
        qsizetype offset = 2;
        if (length == 126) {
            if (m_buffer.size() < 4) {
                return;
            }
            length = qFromBigEndian<quint16>(b + 2);
            offset = 4;
        } else if (length == 127) {
            if (m_buffer.size() < 10) {
                return;
            }
            length = qFromBigEndian<quint64>(b + 2);
            offset = 10;
        }
        const bool control = opcode & 0x8;
        // Clients must mask; reserved bits mean extensions we never agreed to.
        if ((b[0] & 0x70) || !masked || (control && (!fin || length > 125))) {
            fail(CloseProtocolError);
            return;
        }
        if (length > quint64(MaxMessage) ||
            (!control && quint64(m_message.size()) + length > quint64(MaxMessage))) {
            fail(CloseTooBig);
            return;
        }
        if (m_buffer.size() < offset + 4 + qsizetype(length)) {
            return;
        }
        const uchar *mask = b + offset;
        QByteArray payload(qsizetype(length), Qt::Uninitialized);
        for (qsizetype i = 0; i < qsizetype(length); ++i) {
            payload[i] = char(b[offset + 4 + i] ^ mask[i % 4]);
        }
        m_buffer.remove(0, offset + 4 + qsizetype(length));

        switch (opcode) {
        case OpText:
        case OpBinary:
        case OpContinuation:
            if ((opcode == OpContinuation) != (m_messageOpcode >= 0)) {
                fail(CloseProtocolError);
                return;
            }
            if (opcode != OpContinuation) {
                m_messageOpcode = opcode;
            }
            m_message.append(payload);
            if (fin) {
                const bool text = m_messageOpcode == OpText;
                const QByteArray message = std::exchange(m_message, QByteArray());
                m_messageOpcode = -1;
                if (text) {
                    emit textMessage(message);
                }
            }
            break;
        case OpPing:
            m_socket->write(frame(OpPong, payload));
            break;
        case OpPong:
            emit pong();
            break;
        case OpClose: {
            const quint16 code =
                payload.size() >= 2 ? qFromBigEndian<quint16>(payload.constData()) : CloseNormal;
            close(code);
            return;
        }
        default:
            fail(CloseProtocolError);
            return;
        }
    }
}

} // namespace zelto::server::http
