#pragma once

#include "messenger/session_store.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace zelto::server::http {
class WebSocket;
}

namespace zelto::server::messenger {

// The WebSocket side of the server. A socket belongs to a user only after the client's auth
// message names the same user as the bearer token its handshake carried; sockets that do not
// authenticate in time are closed. Keeps presence (a user with an authenticated socket is
// online) and delivers {"type":"rooms_changed"} to every socket of the users concerned.
class EventHub : public QObject
{
    Q_OBJECT
public:
    using TokenResolver = std::function<std::optional<Session>(const QByteArray &token)>;

    EventHub(TokenResolver resolver, std::chrono::milliseconds authTimeout,
             std::chrono::milliseconds pingInterval, QObject *parent = nullptr);
    ~EventHub() override;

    // Takes ownership of a socket whose handshake has completed.
    void adopt(http::WebSocket *socket);
    // Tells the users' sockets here, and through the relay the other instances.
    void notifyRoomsChanged(const QList<qint64> &userIds);
    // Online while this instance, or through the relay any other, holds a socket of the user.
    bool isOnline(qint64 userId) const;
    // The same for several users, asking the relay once for those not held here.
    QSet<qint64> onlineAmong(const QList<qint64> &userIds) const;
    // Closes the sockets that authenticated through these sessions (signed out or revoked),
    // here and through the relay on the other instances.
    void closeSessions(const QList<qint64> &sessionIds);

    // How the instances sharing a store reach each other (Redis): what this hub publishes and
    // asks. Unset: the hub is alone.
    struct Relay
    {
        std::function<void(const QList<qint64> &userIds)> publishRoomsChanged;
        std::function<void(const QList<qint64> &sessionIds)> publishSessionsClosed;
        std::function<QSet<qint64>(const QList<qint64> &userIds)> onlineAmong;
    };
    void setRelay(Relay relay) { m_relay = std::move(relay); }
    // Events from the other instances: to the sockets held here only.
    void deliverRoomsChanged(const QList<qint64> &userIds);
    void closeLocalSessions(const QList<qint64> &sessionIds);
    void closeAll();

    int socketCount() const { return int(m_clients.size()); }
    int onlineUserCount() const { return int(m_byUser.size()); }

signals:
    void presenceChanged(qint64 userId, bool online);

private:
    struct Client
    {
        std::optional<Session> handshake;
        qint64 userId = 0;
        qint64 sessionId = 0;
        qint64 lastHeardMs = 0;
    };

    void onText(http::WebSocket *socket, const QByteArray &text);
    void refuse(http::WebSocket *socket, const QString &reason);
    void forget(http::WebSocket *socket);
    void pingAll();

    TokenResolver m_resolver;
    Relay m_relay;
    std::chrono::milliseconds m_authTimeout;
    std::chrono::milliseconds m_pingInterval;
    QHash<http::WebSocket *, Client> m_clients;
    QHash<qint64, QSet<http::WebSocket *>> m_byUser;
    QTimer m_pingTimer;
    QElapsedTimer m_clock;
};

} // namespace zelto::server::messenger
