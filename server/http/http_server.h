#pragma once

#include "http/request_handler.h"

#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QTcpServer>
#include <QTimer>

#include <functional>

namespace zelto::server::http {

class HttpConnection;
class TlsContext;
class WebSocket;

// HTTPS/1.1 server on one port, with WebSocket upgrades of one path on the same port. Our own
// thin layer instead of QtHttpServer and QSslServer: a body can be refused from its head alone
// and an upload is streamed to disk (QtHttpServer keeps every body in memory), TLS runs
// straight on the socket without Qt's per-socket buffers (about 100 KB per QSslSocket, which
// thousands of idle WebSockets cannot afford), and connection time-outs are ours to set.
// Single-threaded; each connection answers its requests in order.
class HttpServer : public QObject
{
    Q_OBJECT
public:
    struct Settings
    {
        QString tempDir; // where streamed bodies are written
        QString webSocketPath = QStringLiteral("/zelto/ws");
        qint64 maxHeadBytes = 16 * 1024;
        // Bytes of a refused body still read and thrown away so that the client can read the
        // refusal instead of seeing a reset; past this the connection is dropped.
        qint64 drainLimit = 256LL * 1024 * 1024;
        int headTimeoutMs = 30'000; // also the time allowed for the TLS handshake
        int idleTimeoutMs = 120'000;
        int stallTimeoutMs = 60'000;
        int sweepIntervalMs = 1'000;
    };

    HttpServer(RequestHandler *handler, Settings settings, QObject *parent = nullptr);
    ~HttpServer() override;

    // The TLS context must outlive the server.
    bool listen(const QHostAddress &address, quint16 port, const TlsContext *tls, QString *error);
    quint16 port() const;
    void close();
    int connectionCount() const { return int(m_connections.size()); }

    RequestHandler *handler() const { return m_handler; }
    const Settings &settings() const { return m_settings; }

    void connectionClosed(HttpConnection *connection);

signals:
    // An upgraded WebSocket; the receiver takes ownership.
    void newWebSocket(zelto::server::http::WebSocket *socket);

private:
    // QTcpServer that hands each accepted descriptor over instead of making a QTcpSocket.
    class Listener : public QTcpServer
    {
    public:
        std::function<void(qintptr)> accept;

    protected:
        void incomingConnection(qintptr descriptor) override { accept(descriptor); }
    };

    void sweep();

    RequestHandler *m_handler;
    Settings m_settings;
    const TlsContext *m_tls = nullptr;
    Listener m_listener;
    QSet<HttpConnection *> m_connections;
    QTimer m_sweepTimer;
};

} // namespace zelto::server::http
