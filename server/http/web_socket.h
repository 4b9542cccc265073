#pragma once

#include "http/http_message.h"

#include <QByteArray>
#include <QObject>

namespace zelto::server::http {

class TlsSocket;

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

    // The Sec-WebSocket-Accept value for a valid upgrade request; empty when the request is
    // not one (no key, another version).
    static QByteArray acceptKey(const HttpRequest &request);
    static QByteArray switchingProtocols(const QByteArray &acceptKey);
    static QByteArray textFrame(const QByteArray &utf8);

    // Takes over the socket; `leftover` is what arrived after the upgrade request.
    WebSocket(TlsSocket *socket, HttpRequest handshake, const QByteArray &leftover,
              QObject *parent = nullptr);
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

signals:
    void textMessage(const QByteArray &utf8);
    void pong();
    void disconnected();

private:
    void onReadable();
    void parse();
    void fail(quint16 code);

    TlsSocket *m_socket;
    HttpRequest m_handshake;
    QByteArray m_buffer;
    QByteArray m_message;
    int m_messageOpcode = -1;
    bool m_closing = false;
    bool m_closed = false;
};

} // namespace zelto::server::http
