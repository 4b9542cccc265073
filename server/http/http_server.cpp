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
    // A proxy speaks for many clients: it is held to no per-address share, and its newcomer
    // counts as one from an address that holds nothing.
    const int held = proxy ? 0 : m_perAddress.value(peer);
    if (!proxy && held >= m_settings.maxConnectionsPerAddress) {
        delete socket;
        return;
    }
    // A full server makes room rather than turn away a newcomer that holds less than others;
    // with no room to make, the newcomer is turned away rather than the descriptors run out
    // for everyone.
    if (m_openSockets >= m_maxConnections && !makeRoom(held)) {
        delete socket;
        return;
    }
    ++m_openSockets;
    ++m_perAddress[peer];
    m_counted.insert(socket, peer);
    // The socket may live on in a WebSocket after its connection has left: count it until it
    // is gone.
    connect(socket, &QObject::destroyed, this, [this, socket] { release(socket); });
    m_connections.insert(new HttpConnection(socket, this));
}

void HttpServer::release(QObject *socket)
{
    const auto counted = m_counted.find(socket);
    if (counted == m_counted.end()) {
        return;
    }
    const auto it = m_perAddress.find(counted.value());
    m_counted.erase(counted);
    --m_openSockets;
    if (it != m_perAddress.end() && --*it <= 0) {
        m_perAddress.erase(it);
    }
}

bool HttpServer::makeRoom(int held)
{
    // An attacker spread over a few addresses holds several connections on each: a newcomer
    // from an address with fewer takes the place of one of the heaviest address's, so it gets
    // in however fast the attacker reopens. The one taken is never the only connection of an
    // address, and never leaves that address with fewer than the newcomer's now holds. Idle
    // keep-alive connections give way to anyone from an address that holds fewer.
    HttpConnection *victim = fromHeaviestAddress(held);
    if (!victim) {
        victim = quietestIdle(held);
    }
    if (!victim) {
        return false;
    }
    evict(victim);
    return true;
}

HttpConnection *HttpServer::fromHeaviestAddress(int held) const
{
    HttpConnection *best = nullptr;
    int bestCount = 0;
    HttpConnection::Standing bestStanding;
    for (HttpConnection *connection : std::as_const(m_connections)) {
        const QHostAddress peer = connection->peer();
        const int count = m_perAddress.value(peer);
        // Taking from an address that holds no more than one above the newcomer's would only
        // swap the two (and could take a real user's only connection).
        if (count <= held + 1 || (best && count < bestCount)) {
            continue;
        }
        // A proxy's connections carry many clients: not one address's share to give up.
        if (m_settings.trustedProxies.contains(peer)) {
            continue;
        }
        const auto standing = connection->standing();
        if (!standing) {
            continue;
        }
        if (!best || count > bestCount || *standing < bestStanding) {
            best = connection;
            bestCount = count;
            bestStanding = *standing;
        }
    }
    return best;
}

HttpConnection *HttpServer::quietestIdle(int held) const
{
    HttpConnection *quietest = nullptr;
    for (HttpConnection *connection : std::as_const(m_connections)) {
        if (!connection->isIdle()) {
            continue;
        }
        // Not for a newcomer whose address already holds as many as this one's (a proxy's
        // idle connections are anyone's to take, as they cost only a reconnect).
        const QHostAddress peer = connection->peer();
        if (!m_settings.trustedProxies.contains(peer) && m_perAddress.value(peer) <= held) {
            continue;
        }
        if (!quietest || connection->lastActivity() < quietest->lastActivity()) {
            quietest = connection;
        }
    }
    return quietest;
}

void HttpServer::evict(HttpConnection *connection)
{
    // Its descriptor is closed here: it stops counting now, not when it is deleted later.
    if (connection->socket()) {
        release(connection->socket());
    }
    connection->abort();
    connectionClosed(connection);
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
