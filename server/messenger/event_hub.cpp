/*
 * Keeps this instance's WebSocket clients: each adopted socket's handshake token is resolved once,
 * and a later auth message carrying the matching user_id binds the socket to that user. m_clients
 * holds per-socket state and m_byUser the bound sockets of each user; presenceChanged fires when a
 * user's first socket binds and when the last one goes. Room-change notices and session closures
 * are applied locally and, when relay callbacks are set, also published, and the relay answers
 * online checks for users not connected here. A repeating ping timer drops sockets that stopped
 * answering or stopped reading.
 */
#include "messenger/event_hub.h"

#include "http/web_socket.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace zelto::server::messenger {

namespace {

// Close code for a refused or timed-out authentication (policy violation).
constexpr quint16 ClosePolicy = 1008;
// 2^53 - 1: the largest integer every JSON reader keeps exactly.
constexpr double MaxExactId = 9007199254740991.0;

} // namespace

EventHub::EventHub(TokenResolver resolver, std::chrono::milliseconds authTimeout,
                   std::chrono::milliseconds pingInterval, QObject *parent)
    : QObject(parent), m_resolver(std::move(resolver)), m_authTimeout(authTimeout),
      m_pingInterval(pingInterval)
{
    // Started before any socket is adopted, so every lastHeardMs is measured from the same origin
    // as the ping check.
    m_clock.start();
    m_pingTimer.setInterval(m_pingInterval);
    connect(&m_pingTimer, &QTimer::timeout, this, &EventHub::pingAll);
    m_pingTimer.start();
}

EventHub::~EventHub()
{
    closeAll();
}

void EventHub::adopt(http::WebSocket *socket)
{
    // Parented to the hub, so any socket still held is deleted with it.
    socket->setParent(this);

    Client client;
    client.lastHeardMs = m_clock.elapsed();
    const QByteArray token = socket->handshake().bearerToken();
    if (!token.isEmpty()) {
        // Resolved only at connection; a session revoked later is caught by closeLocalSessions,
        // which also matches this handshake session.
        client.handshake = m_resolver(token);
    }
    m_clients.insert(socket, client);

    connect(socket, &http::WebSocket::textMessage, this,
            [this, socket](const QByteArray &text) { onText(socket, text); });
    connect(socket, &http::WebSocket::pong, this, [this, socket] {
        const auto it = m_clients.find(socket);
        if (it != m_clients.end()) {
            it->lastHeardMs = m_clock.elapsed();
        }
    });
    connect(socket, &http::WebSocket::disconnected, this, [this, socket] { forget(socket); });

    // A connection that never authenticates (the sign-in screen's probe, or a stranger) holds
    // a socket for nothing: close it after a while.
    QTimer::singleShot(m_authTimeout, socket, [this, socket] {
        const auto it = m_clients.constFind(socket);
        if (it != m_clients.constEnd() && it->userId == 0) {
            socket->close(ClosePolicy, "authentication timeout");
        }
    });
}

void EventHub::onText(http::WebSocket *socket, const QByteArray &text)
{
    const auto it = m_clients.find(socket);
    if (it == m_clients.end()) {
        return;
    }
    // Any text counts as a sign of life, even text that is then ignored.
    it->lastHeardMs = m_clock.elapsed();
    // Malformed JSON gives an empty object, whose missing type drops it below.
    const QJsonObject message = QJsonDocument::fromJson(text).object();
    if (message.value(QStringLiteral("type")).toString() != QLatin1String("auth")) {
        return;
    }
    const QJsonValue id = message.value(QStringLiteral("user_id"));
    // Only a whole number in the range a double holds exactly converts to an id: anything
    // else (1e300, 0.5, NaN) would be undefined behaviour in the cast.
    const double raw = id.isDouble() ? id.toDouble() : 0.0;
    // Example: 42.0 gives 42; 0.5 fails the floor test; 1e300 exceeds the bound; NaN fails every
    // comparison; a string or a missing value becomes 0 and is refused.
    const bool whole = raw >= 1.0 && raw <= MaxExactId && std::floor(raw) == raw;
    const qint64 userId = whole ? qint64(raw) : 0;
    // Refused when the handshake gave no session, when the id differs from that session's user, or
    // when the socket is already bound to another user.
    if (!it->handshake || userId <= 0 ||
        userId != it->handshake->userId || (it->userId != 0 && it->userId != userId)) {
        refuse(socket, QStringLiteral("Авторизация WebSocket отклонена"));
        return;
    }
    // A repeated auth for the same user only sends auth_ok again; the socket is not added twice
    // and presence is not announced again.
    if (it->userId == 0) {
        it->userId = userId;
        it->sessionId = it->handshake->id;
        auto &sockets = m_byUser[userId];
        const bool wasOffline = sockets.isEmpty();
        sockets.insert(socket);
        if (wasOffline) {
            emit presenceChanged(userId, true);
        }
    }
    QJsonObject ok;
    ok.insert(QStringLiteral("type"), QStringLiteral("auth_ok"));
    ok.insert(QStringLiteral("user_id"), userId);
    socket->sendText(QJsonDocument(ok).toJson(QJsonDocument::Compact));
}

void EventHub::refuse(http::WebSocket *socket, const QString &reason)
{
    QJsonObject error;
    error.insert(QStringLiteral("type"), QStringLiteral("error"));
    error.insert(QStringLiteral("message"), reason);
    socket->sendText(QJsonDocument(error).toJson(QJsonDocument::Compact));
    socket->close(ClosePolicy, "unauthorized");
}

// May run from the socket's own disconnected signal, hence deleteLater rather than delete;
// presence goes offline only when the user's last socket leaves.
void EventHub::forget(http::WebSocket *socket)
{
    const auto it = m_clients.find(socket);
    if (it == m_clients.end()) {
        return;
    }
    const qint64 userId = it->userId;
    m_clients.erase(it);
    if (userId != 0) {
        auto users = m_byUser.find(userId);
        if (users != m_byUser.end()) {
            users->remove(socket);
            if (users->isEmpty()) {
                m_byUser.erase(users);
                emit presenceChanged(userId, false);
            }
        }
    }
    socket->deleteLater();
}

bool EventHub::isOnline(qint64 userId) const
{
    return onlineAmong({userId}).contains(userId);
}

// Duplicates among absent users are asked once; without a relay callback, any user not connected
// here counts as offline.
QSet<qint64> EventHub::onlineAmong(const QList<qint64> &userIds) const
{
    QSet<qint64> online;
    QList<qint64> elsewhere;
    for (qint64 id : userIds) {
        if (m_byUser.contains(id)) {
            online.insert(id);
        } else if (!elsewhere.contains(id)) {
            elsewhere.append(id);
        }
    }
    if (m_relay.onlineAmong && !elsewhere.isEmpty()) {
        online.unite(m_relay.onlineAmong(elsewhere));
    }
    return online;
}

void EventHub::notifyRoomsChanged(const QList<qint64> &userIds)
{
    deliverRoomsChanged(userIds);
    if (m_relay.publishRoomsChanged) {
        m_relay.publishRoomsChanged(userIds);
    }
}

void EventHub::deliverRoomsChanged(const QList<qint64> &userIds)
{
    // One frame, built once, written to every socket.
    static const QByteArray frame = http::WebSocket::textFrame(R"({"type":"rooms_changed"})");
    QSet<qint64> seen;
    for (qint64 userId : userIds) {
        if (seen.contains(userId)) {
            continue;
        }
        seen.insert(userId);
        const auto it = m_byUser.constFind(userId);
        if (it == m_byUser.constEnd()) {
            continue;
        }
        for (http::WebSocket *socket : *it) {
            socket->sendFrame(frame);
        }
    }
}

void EventHub::closeSessions(const QList<qint64> &sessionIds)
{
    closeLocalSessions(sessionIds);
    if (m_relay.publishSessionsClosed) {
        m_relay.publishSessionsClosed(sessionIds);
    }
}

void EventHub::closeLocalSessions(const QList<qint64> &sessionIds)
{
    // Collected first because forget erases from m_clients during the loop. A match on the
    // handshake session also closes sockets that have not sent auth yet.
    QList<http::WebSocket *> doomed;
    for (auto it = m_clients.cbegin(); it != m_clients.cend(); ++it) {
        const qint64 handshakeSession = it->handshake ? it->handshake->id : 0;
        if (sessionIds.contains(it->sessionId) || sessionIds.contains(handshakeSession)) {
            doomed.append(it.key());
        }
    }
    for (http::WebSocket *socket : doomed) {
        socket->close(ClosePolicy, "signed out");
        forget(socket);
    }
}

void EventHub::closeAll()
{
    const auto sockets = m_clients.keys();
    for (http::WebSocket *socket : sockets) {
        // Disconnected before abort, so signals from the dying socket no longer reach this hub's
        // handlers; forget then removes it directly.
        disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        forget(socket);
    }
}

void EventHub::pingAll()
{
    // Clients do not ping on their own; a socket that has answered neither ping nor anything
    // else for two and a half intervals is a dead connection and must stop counting as online.
    const qint64 now = m_clock.elapsed();
    // Example: a 30000 ms interval gives a 75000 ms deadline.
    const qint64 deadline = m_pingInterval.count() * 5 / 2;
    QList<http::WebSocket *> dead;
    for (auto it = m_clients.cbegin(); it != m_clients.cend(); ++it) {
        // A peer that takes none of what we send is as dead as one that says nothing.
        if (now - it->lastHeardMs > deadline || it.key()->isWriteStalled()) {
            dead.append(it.key());
        } else {
            it.key()->ping();
        }
    }
    // Dropped after the loop, since forget erases from the map being iterated.
    for (http::WebSocket *socket : dead) {
        disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        forget(socket);
    }
}

} // namespace zelto::server::messenger
