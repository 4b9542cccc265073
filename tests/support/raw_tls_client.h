#pragma once

#include <QByteArray>
#include <QHostAddress>

#include <functional>

struct ssl_st;
struct ssl_ctx_st;

namespace zelto::test {

// A TLS client that does exactly what it is told and nothing else: it connects from a chosen
// local address (any of 127/8 reaches the loopback server, so a test can act as several
// addresses), writes only what the test gives it, and reads only when asked. That is how an
// attacker behaves, and what QSslSocket (which always reads) cannot do. Every wait runs the
// event loop, so it also works against a server in the same process. The server's certificate
// is not checked: the client plays a stranger, not the app.
class RawTlsClient
{
public:
    RawTlsClient(quint16 port, const QHostAddress &from = QHostAddress(QStringLiteral("127.0.0.1")),
                 int timeoutMs = 5'000);
    ~RawTlsClient();
    RawTlsClient(const RawTlsClient &) = delete;
    RawTlsClient &operator=(const RawTlsClient &) = delete;

    // TLS handshake done.
    bool isConnected() const { return m_connected; }
    // The server ended the connection (a close, a reset or its TLS close), as far as seen.
    bool isClosed() const { return m_closed; }

    // Writes as much as the server takes within the time; the bytes written.
    qint64 write(const QByteArray &data, int timeoutMs = 5'000);
    // Reads what has arrived, without waiting.
    void readAvailable();
    // Reads until `done(received())` holds, the connection ends or the time is up.
    bool readUntil(const std::function<bool(const QByteArray &)> &done, int timeoutMs = 5'000);
    bool waitClosed(int timeoutMs = 5'000);
    const QByteArray &received() const { return m_received; }
    void clearReceived() { m_received.clear(); }
    void close();

    // A masked client frame (RFC 6455) with the given first byte (FIN and opcode).
    static QByteArray wsFrame(quint8 finAndOpcode, const QByteArray &payload);
    // The server frames in `bytes` as (opcode, payload) pairs; stops at an incomplete one.
    static QList<QPair<int, QByteArray>> wsFrames(const QByteArray &bytes);

private:
    bool pump(int timeoutMs, const std::function<bool()> &done, bool wantWrite);

    int m_fd = -1;
    ssl_ctx_st *m_ctx = nullptr;
    ssl_st *m_ssl = nullptr;
    bool m_connected = false;
    bool m_closed = false;
    QByteArray m_received;
};

// Resident memory of a process in KB, from /proc/<pid>/status (0 when it cannot be read).
qint64 residentKb(qint64 pid);

} // namespace zelto::test
