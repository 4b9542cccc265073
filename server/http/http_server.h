#pragma once

#include "http/request_handler.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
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
        // A body must keep up an average of bodyMinRate bytes per second once bodyGraceMs have
        // passed: a body trickled a byte at a time is dropped however steadily it trickles.
        int bodyGraceMs = 10'000;
        qint64 bodyMinRate = 1024;
        // Answers queued for a peer that does not read them: past this the connection is not
        // read any further until the peer has taken them.
        qint64 outputLimit = 256 * 1024;
        // Open connections (WebSockets included) at most; 0: from the descriptor limit, less a
        // reserve for the database, uploads and logs.
        int maxConnections = 0;
        // Open connections from one address at most (proxies named below are exempt).
        int maxConnectionsPerAddress = 64;
        // Load balancers and proxies whose X-Forwarded-For names the client.
        QList<QHostAddress> trustedProxies;
        // WebSockets: reading stops while more than wsPauseBytes wait to be sent; a peer that
        // lets more than wsMaxQueuedBytes pile up, or takes nothing for wsWriteStallMs, is
        // dropped.
        qint64 wsPauseBytes = 64 * 1024;
        qint64 wsMaxQueuedBytes = 1024 * 1024;
        int wsWriteStallMs = 60'000;
    };

    // The descriptors kept free of connections: database, its journal, uploads, logs.
    static constexpr int DescriptorReserve = 32;
    // maxConnections as given, or from the process's descriptor limit when 0.
    static int effectiveMaxConnections(int configured);

    HttpServer(RequestHandler *handler, Settings settings, QObject *parent = nullptr);
    ~HttpServer() override;

    // The TLS context must outlive the server.
    bool listen(const QHostAddress &address, quint16 port, const TlsContext *tls, QString *error);
    quint16 port() const;
    void close();
    // HTTP connections still being served (WebSockets have left).
    int connectionCount() const { return int(m_connections.size()); }
    // Open sockets, WebSockets included.
    int openSocketCount() const { return m_openSockets; }
    int maxConnections() const { return m_maxConnections; }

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
    void onAccepted(qintptr descriptor);
    // Makes room for a newcomer from an address that holds `held` connections: takes one from
    // the address holding the most when that is more than one above `held`, else the
    // quietest idle keep-alive connection of an address holding more than `held`; false when
    // neither is there.
    bool makeRoom(int held);
    HttpConnection *fromHeaviestAddress(int held) const;
    HttpConnection *quietestIdle(int held) const;
    void evict(HttpConnection *connection);
    // Stops counting a socket (once, whether it was evicted or closed by itself).
    void release(QObject *socket);

    RequestHandler *m_handler;
    Settings m_settings;
    const TlsContext *m_tls = nullptr;
    Listener m_listener;
    QSet<HttpConnection *> m_connections;
    QTimer m_sweepTimer;
    int m_maxConnections = 0;
    int m_openSockets = 0;
    QHash<QHostAddress, int> m_perAddress;
    // Sockets counted above, and the address each is counted for.
    QHash<QObject *, QHostAddress> m_counted;
};

} // namespace zelto::server::http
