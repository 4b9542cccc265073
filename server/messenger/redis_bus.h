#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <memory>

struct redisContext;
struct redisAsyncContext;

namespace zelto::server::messenger {

// Where Redis listens: redis://host[:port] or unix:/path/to/socket.
struct RedisAddress
{
    QString host;
    int port = 6379;
    QString socketPath;

    static bool parse(const QString &url, RedisAddress *out, QString *error);
    QString display() const;
};

// What the instances that share a store tell each other, over Redis: room changes and ended
// sessions by publish/subscribe on one channel, and presence as one sorted set per user whose
// members are the instances holding a socket of that user, each with the time its claim ends
// (refreshed while it holds one, so a crashed instance's claims run out by themselves).
// Publish/subscribe is at most once: an event sent while an instance is cut off from Redis is
// lost, and its clients catch up by their next poll or when their WebSocket reconnects.
// Commands go over a blocking connection with a short timeout (a round trip on the local
// network); the subscription reads on the event loop through socket notifiers.
class RedisBus : public QObject
{
    Q_OBJECT

public:
    explicit RedisBus(RedisAddress address, QObject *parent = nullptr);
    ~RedisBus() override;
    RedisBus(const RedisBus &) = delete;
    RedisBus &operator=(const RedisBus &) = delete;

    // Connects both connections; false with the reason when Redis cannot be reached. Later
    // losses are repaired in the background.
    bool start(QString *error);
    // Withdraws this instance's presence claims and disconnects.
    void stop();

    void publishRoomsChanged(const QList<qint64> &userIds);
    void publishSessionsClosed(const QList<qint64> &sessionIds);
    // This instance holds a socket of the user (or no longer does).
    void setOnline(qint64 userId, bool online);
    // Some instance, this one included, holds a socket of the user.
    bool isOnline(qint64 userId);
    // Those of the users some instance holds a socket of, in one round trip (a rooms list
    // asks about every partner of its direct rooms).
    QSet<qint64> onlineAmong(const QList<qint64> &userIds);
    // Round trips on the command connection so far, for the tests of what a request costs.
    qint64 roundTrips() const { return m_roundTrips; }
    // Both connections are up and a PING gets its answer.
    bool ping();

    const QString &instanceId() const { return m_instanceId; }

    static constexpr const char *Channel = "zelto:events";
    static constexpr int PresenceLifetimeMs = 90'000;
    static constexpr int PresenceRefreshMs = 30'000;

signals:
    // Events published by the other instances.
    void roomsChanged(const QList<qint64> &userIds);
    void sessionsClosed(const QList<qint64> &sessionIds);

private:
    class Adapter;

    redisContext *commands();
    bool runCommand(const QList<QByteArray> &arguments, long long *integer = nullptr);
    void publish(const QByteArray &kind, const QList<qint64> &ids);
    void connectSubscriber();
    void scheduleSubscriber();
    void refreshPresence();
    void onMessage(const QByteArray &payload);

    static void onConnected(const redisAsyncContext *context, int status);
    static void onDisconnected(const redisAsyncContext *context, int status);
    static void onReply(redisAsyncContext *context, void *reply, void *privdata);

    RedisAddress m_address;
    QString m_instanceId;
    redisContext *m_commands = nullptr;
    qint64 m_commandsFailedAt = 0;
    redisAsyncContext *m_subscriber = nullptr;
    bool m_subscribed = false;
    bool m_stopping = false;
    QTimer m_resubscribe;
    QTimer m_refresh;
    QSet<qint64> m_online;
    qint64 m_roundTrips = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zelto::server::messenger
