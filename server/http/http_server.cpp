#include "http/http_server.h"

#include "http/http_connection.h"
#include "http/tls_context.h"
#include "http/tls_socket.h"

#include <QDir>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace zelto::server::http {

HttpServer::HttpServer(RequestHandler *handler, Settings settings, QObject *parent)
    : QObject(parent), m_handler(handler), m_settings(std::move(settings))
{
    // OpenSSL writes to the socket with write(): a peer that has gone away must give an error
    // there, not a SIGPIPE that ends the process.
    std::signal(SIGPIPE, SIG_IGN);
    m_listener.setListenBacklogSize(4096);
    m_maxConnections = effectiveMaxConnections(m_settings.maxConnections);
    m_listener.accept = [this](qintptr descriptor) { onAccepted(descriptor); };
    // Out of descriptors, QTcpServer stops accepting for good: try again a moment later, when
    // some connections have ended.
    connect(&m_listener, &QTcpServer::acceptError, this,
            [this] { QTimer::singleShot(1000, this, [this] { m_listener.resumeAccepting(); }); });
    m_sweepTimer.setInterval(m_settings.sweepIntervalMs);
    connect(&m_sweepTimer, &QTimer::timeout, this, &HttpServer::sweep);
}

int HttpServer::effectiveMaxConnections(int configured)
{
    rlimit limit{};
    int fromLimit = 1 << 20;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        // The listener and Qt's own descriptors come out of the reserve too.
        fromLimit = qMax<int>(1, int(qMin<rlim_t>(limit.rlim_cur, 1 << 20)) - DescriptorReserve);
    }
    return configured > 0 ? qMin(configured, fromLimit) : fromLimit;
}

void HttpServer::onAccepted(qintptr descriptor)
{
    if (!m_tls) {
        ::close(int(descriptor));
        return;
    }
    auto *socket = new TlsSocket(descriptor, m_tls->get());
    const QHostAddress peer = socket->peerAddress();
    const bool proxy = m_settings.trustedProxies.contains(peer);
    // A full server first lets go of a keep-alive connection that is only waiting; with none,
    // the newcomer is turned away rather than the descriptors run out for everyone.
    const bool full = m_openSockets >= m_maxConnections && !evictIdle();
    if (full || (!proxy && m_perAddress.value(peer) >= m_settings.maxConnectionsPerAddress)) {
        delete socket;
        return;
    }
    ++m_openSockets;
    ++m_perAddress[peer];
    // The socket may live on in a WebSocket after its connection has left: count it until it
    // is gone.
    connect(socket, &QObject::destroyed, this, [this, peer] {
        --m_openSockets;
        const auto it = m_perAddress.find(peer);
        if (it != m_perAddress.end() && --*it <= 0) {
            m_perAddress.erase(it);
        }
    });
    m_connections.insert(new HttpConnection(socket, this));
}

bool HttpServer::evictIdle()
{
    HttpConnection *quietest = nullptr;
    for (HttpConnection *connection : std::as_const(m_connections)) {
        if (connection->isIdle() &&
            (!quietest || connection->lastActivity() < quietest->lastActivity())) {
            quietest = connection;
        }
    }
    if (!quietest) {
        return false;
    }
    quietest->abort();
    connectionClosed(quietest);
    return true;
}

HttpServer::~HttpServer()
{
    close();
}

bool HttpServer::listen(const QHostAddress &address, quint16 port, const TlsContext *tls,
                        QString *error)
{
    if (!m_settings.tempDir.isEmpty() && !QDir().mkpath(m_settings.tempDir)) {
        *error = QStringLiteral("cannot create %1").arg(m_settings.tempDir);
        return false;
    }
    m_tls = tls;
    if (!m_listener.listen(address, port)) {
        *error = m_listener.errorString();
        return false;
    }
    m_sweepTimer.start();
    return true;
}

quint16 HttpServer::port() const
{
    return m_listener.serverPort();
}

void HttpServer::close()
{
    m_sweepTimer.stop();
    m_listener.close();
    const auto connections = m_connections;
    m_connections.clear();
    for (HttpConnection *connection : connections) {
        connection->abort();
        delete connection;
    }
}

void HttpServer::connectionClosed(HttpConnection *connection)
{
    if (m_connections.remove(connection)) {
        connection->deleteLater();
    }
}

void HttpServer::sweep()
{
    const auto connections = m_connections;
    for (HttpConnection *connection : connections) {
        connection->checkTimeouts();
    }
}

} // namespace zelto::server::http
