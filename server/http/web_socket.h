#pragma once

#include "http/http_message.h"

#include <QByteArray>
#include <QObject>

#include <optional>

namespace zelto::server::http {

class TlsSocket;

// What a WebSocket peer that sends without reading may cost us.
struct WebSocketLimits
{
    // Reading stops while more than this waits to be sent (pongs to a flood of pings).
    qint64 pauseBytes = 64 * 1024;
    // More than this queued for the peer: it is not reading, drop it.
    qint64 maxQueuedBytes = 1024 * 1024;
    // Output waiting this long without the peer taking any of it counts as stalled.
    int writeStallMs = 60'000;
};

// Reads a client's frames from the bytes received: checks the framing (masking, reserved
// bits, control frame rules, the size limit), unmasks, joins fragments into messages, and
// checks text for UTF-8 and close frames for a code a peer may send. No I/O, so that the
// fuzzer can drive it too.
class WebSocketFrameReader
{
public:
    struct Event
    {
        // Close: `code` is the one to answer with; Error: the code to close with.
        enum Kind { Text, Binary, Ping, Pong, Close, Error } kind;
        QByteArray payload;
        quint16 code = 0;
    };

    // The next event from the front of `buffer`, whose bytes it removes; none while more
    // bytes are needed. After an Error the connection is to be closed.
    std::optional<Event> next(QByteArray &buffer);

private:
    Event error(quint16 code);

    QByteArray m_message;
    int m_messageOpcode = -1;
};

// The server side of one WebSocket (RFC 6455) on a TLS connection whose upgrade request has
// been answered: reads the client's masked frames (text messages up to a limit, ping, pong,
// close; binary messages are read and dropped) and writes unmasked frames. Kept small on
// purpose: thousands of these are held at once and a rooms_changed frame is built once and
// written to all of them.
class WebSocket : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype MaxMessage = 16 * 1024;

    using Limits = WebSocketLimits;

    // Strict UTF-8: no overlong forms, surrogates or code points past U+10FFFF.
    static bool isValidUtf8(QByteArrayView bytes);
    // Close codes a peer may send (RFC 6455 7.4 and the IANA registry).
    static bool isValidCloseCode(quint16 code);

    // The Sec-WebSocket-Accept value for a valid upgrade request; empty when the request is
    // not one (no key, another version).
    static QByteArray acceptKey(const HttpRequest &request);
    static QByteArray switchingProtocols(const QByteArray &acceptKey);
    static QByteArray textFrame(const QByteArray &utf8);

    // Takes over the socket; `leftover` is what arrived after the upgrade request.
    WebSocket(TlsSocket *socket, HttpRequest handshake, const QByteArray &leftover,
              Limits limits = {}, QObject *parent = nullptr);
    ~WebSocket() override;

    // The upgrade request (headers, path, peer), e.g. for its Authorization header.
    const HttpRequest &handshake() const { return m_handshake; }
    void sendText(const QByteArray &utf8) { sendFrame(textFrame(utf8)); }
    void sendFrame(const QByteArray &frame);
    void ping();
    // Sends a close frame with the code and closes once it is written.
    void close(quint16 code, const QByteArray &reason = {});
    void abort();
    bool isOpen() const { return !m_closed; }
    // The peer has not taken any of what waits for it for longer than the limit allows.
    bool isWriteStalled() const;

signals:
    void textMessage(const QByteArray &utf8);
    void pong();
    void disconnected();

private:
    void onReadable();
    void onBytesWritten();
    void parse();
    void fail(quint16 code);
    // Sends a control or data frame unless the peer has let too much pile up already.
    void queue(const QByteArray &bytes);

    TlsSocket *m_socket;
    HttpRequest m_handshake;
    Limits m_limits;
    QByteArray m_buffer;
    WebSocketFrameReader m_reader;
    bool m_closing = false;
    bool m_closed = false;
    bool m_paused = false;
};

} // namespace zelto::server::http
