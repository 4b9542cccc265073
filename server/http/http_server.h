#pragma once

#include "http/request_handler.h"

#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QSslConfiguration>
#include <QSslServer>
#include <QTimer>
#include <QWebSocketServer>

class QWebSocket;
class QSslSocket;

namespace zelto::server::http {

class HttpConnection;

// HTTPS/1.1 server on one port (QSslServer), with WebSocket upgrades of one path handed to
// QWebSocketServer on the same port. Our own thin HTTP layer instead of QtHttpServer because
// that one buffers every body in memory: here a body can be refused from its head alone and an
// upload is streamed to disk, the parsing stays cheap on the hot polling path, and connection
// time-outs are ours to set. Single-threaded; each connection answers its requests in order.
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
        int headTimeoutMs = 30'000;
        int idleTimeoutMs = 120'000;
        int stallTimeoutMs = 60'000;
        int sweepIntervalMs = 1'000;
    };

    HttpServer(RequestHandler *handler, Settings settings, QObject *parent = nullptr);
    ~HttpServer() override;

    bool listen(const QHostAddress &address, quint16 port, const QSslConfiguration &tls,
                QString *error);
    quint16 port() const;
    void close();
    int connectionCount() const { return int(m_connections.size()); }

    RequestHandler *handler() const { return m_handler; }
    const Settings &settings() const { return m_settings; }

    // Called by a connection whose first request asks for the WebSocket upgrade.
    void handOverWebSocket(QSslSocket *socket);
    void connectionClosed(HttpConnection *connection);

signals:
    // An upgraded WebSocket whose handshake completed; the receiver takes ownership.
    void newWebSocket(QWebSocket *socket);

private:
    void acceptPending();
    void sweep();

    RequestHandler *m_handler;
    Settings m_settings;
    QSslServer m_listener;
    QWebSocketServer m_webSockets;
    QSet<HttpConnection *> m_connections;
    QTimer m_sweepTimer;
};

} // namespace zelto::server::http
