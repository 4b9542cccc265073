#include "http/http_server.h"

#include "http/http_connection.h"

#include <QDir>
#include <QSslSocket>
#include <QWebSocket>

namespace zelto::server::http {

HttpServer::HttpServer(RequestHandler *handler, Settings settings, QObject *parent)
    : QObject(parent), m_handler(handler), m_settings(std::move(settings)),
      m_webSockets(QStringLiteral("zelto-server"), QWebSocketServer::NonSecureMode)
{
    // Connections are taken off the queue as soon as they are ready; the limits only have to
    // be out of the way when a thousand clients connect at once.
    m_listener.setMaxPendingConnections(100'000);
    m_listener.setListenBacklogSize(4096);
    m_listener.setHandshakeTimeout(10'000);
    connect(&m_listener, &QSslServer::pendingConnectionAvailable, this, &HttpServer::acceptPending);

    m_webSockets.setMaxPendingConnections(100'000);
    m_webSockets.setHandshakeTimeout(10'000);
    connect(&m_webSockets, &QWebSocketServer::newConnection, this, [this] {
        while (m_webSockets.hasPendingConnections()) {
            QWebSocket *socket = m_webSockets.nextPendingConnection();
            socket->setParent(nullptr);
            emit newWebSocket(socket);
        }
    });

    m_sweepTimer.setInterval(m_settings.sweepIntervalMs);
    connect(&m_sweepTimer, &QTimer::timeout, this, &HttpServer::sweep);
}

HttpServer::~HttpServer()
{
    close();
}

bool HttpServer::listen(const QHostAddress &address, quint16 port, const QSslConfiguration &tls,
                        QString *error)
{
    if (!m_settings.tempDir.isEmpty() && !QDir().mkpath(m_settings.tempDir)) {
        *error = QStringLiteral("cannot create %1").arg(m_settings.tempDir);
        return false;
    }
    m_listener.setSslConfiguration(tls);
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

void HttpServer::acceptPending()
{
    while (m_listener.hasPendingConnections()) {
        auto *socket = qobject_cast<QSslSocket *>(m_listener.nextPendingConnection());
        if (!socket) {
            continue;
        }
        auto *connection = new HttpConnection(socket, this);
        m_connections.insert(connection);
    }
}

void HttpServer::handOverWebSocket(QSslSocket *socket)
{
    // The WebSocket object becomes the socket's owner once the handshake is through.
    socket->setParent(nullptr);
    m_webSockets.handleConnection(socket);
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
