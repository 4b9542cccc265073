/*
 * Links this instance to the others over Redis through two connections: a blocking hiredis
 * connection for commands (publish, presence writes and counts, ping) and an asynchronous one
 * subscribed to a single channel, read on Qt's event loop through the Adapter. Every command goes
 * through commands() and runCommand, which reconnect lazily, try a failed connect again at most
 * once per ReconnectDelayMs and drop the context after any broken reply. After a subscriber
 * disconnect, a single-shot timer rebuilds the subscriber, and events from other instances come
 * out as Qt signals. Users held here are kept in m_online and their presence claims are rewritten
 * every PresenceRefreshMs, and stop withdraws them before it frees both connections.
 */
#include "messenger/redis_bus.h"

#include "server_log.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QUrl>
#include <QUuid>

#include <hiredis/async.h>
#include <hiredis/hiredis.h>

#include <sys/time.h>

#include <cstring>
#include <vector>

namespace zelto::server::messenger {

namespace {

// One limit for both the connect and each later command on the blocking connection.
constexpr int CommandTimeoutMs = 500;
constexpr int ReconnectDelayMs = 1'000;

// For example, 1500 ms gives tv_sec 1 and tv_usec 500000.
timeval toTimeval(int ms)
{
    timeval tv{};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    return tv;
}

QByteArray presenceKey(qint64 userId)
{
    return "zelto:presence:" + QByteArray::number(userId);
}

qint64 wallClock()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

bool RedisAddress::parse(const QString &url, RedisAddress *out, QString *error)
{
    // out is written only on success and error only on failure.
    RedisAddress address;
    if (url.startsWith(QLatin1String("unix:"))) {
        address.socketPath = url.mid(5);
        if (address.socketPath.startsWith(QLatin1String("//"))) {
            address.socketPath = address.socketPath.mid(2);
        }
        if (!address.socketPath.startsWith(QLatin1Char('/'))) {
            *error = QStringLiteral("unix: needs an absolute socket path");
            return false;
        }
        *out = address;
        return true;
    }
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme() != QLatin1String("redis") || parsed.host().isEmpty()) {
        *error = QStringLiteral("the Redis address must be redis://host[:port] or unix:/path");
        return false;
    }
    if (!parsed.password().isEmpty() || !parsed.userName().isEmpty()) {
        *error = QStringLiteral("the Redis address must not hold credentials");
        return false;
    }
    address.host = parsed.host();
    // A URL without a port falls back to 6379.
    address.port = parsed.port(6379);
    *out = address;
    return true;
}

QString RedisAddress::display() const
{
    return socketPath.isEmpty() ? QStringLiteral("redis://%1:%2").arg(host).arg(port)
                                : QStringLiteral("unix:") + socketPath;
}

// hiredis's event hooks on Qt's loop: a socket notifier per direction, switched on and off
// as hiredis asks. Debian's own Qt adapter connects to a Qt 5 signal that Qt 6 no longer has.
class RedisBus::Adapter : public QObject
{
public:
    // Both notifiers start disabled and are switched only by hiredis through the add/del hooks
    // below. They are children of the adapter, so they go with it.
    explicit Adapter(redisAsyncContext *context)
        : m_context(context),
          m_read(new QSocketNotifier(context->c.fd, QSocketNotifier::Read, this)),
          m_write(new QSocketNotifier(context->c.fd, QSocketNotifier::Write, this))
    {
        m_read->setEnabled(false);
        m_write->setEnabled(false);
        // m_context is null once cleanup has run, so an activation that arrives after that does
        // nothing.
        connect(m_read, &QSocketNotifier::activated, this, [this] {
            if (m_context) {
                redisAsyncHandleRead(m_context);
            }
        });
        connect(m_write, &QSocketNotifier::activated, this, [this] {
            if (m_context) {
                redisAsyncHandleWrite(m_context);
            }
        });
        // ev.data is the pointer hiredis passes back to each hook as self.
        context->ev.data = this;
        context->ev.addRead = [](void *self) {
            static_cast<Adapter *>(self)->m_read->setEnabled(true);
        };
        context->ev.delRead = [](void *self) {
            static_cast<Adapter *>(self)->m_read->setEnabled(false);
        };
        context->ev.addWrite = [](void *self) {
            static_cast<Adapter *>(self)->m_write->setEnabled(true);
        };
        context->ev.delWrite = [](void *self) {
            static_cast<Adapter *>(self)->m_write->setEnabled(false);
        };
        // The context is being freed, possibly from inside one of our notifiers' signals.
        context->ev.cleanup = [](void *self) {
            auto *adapter = static_cast<Adapter *>(self);
            adapter->m_read->setEnabled(false);
            adapter->m_write->setEnabled(false);
            adapter->m_context = nullptr;
            // Deleting later lets a notifier handler that is still on the stack return before the
            // adapter and its notifiers are destroyed.
            adapter->deleteLater();
        };
    }

private:
    redisAsyncContext *m_context;
    QSocketNotifier *m_read;
    QSocketNotifier *m_write;
};

RedisBus::RedisBus(RedisAddress address, QObject *parent)
    : QObject(parent), m_address(std::move(address)),
      m_instanceId(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    m_resubscribe.setSingleShot(true);
    m_resubscribe.setInterval(ReconnectDelayMs);
    connect(&m_resubscribe, &QTimer::timeout, this, &RedisBus::connectSubscriber);
    // The refresh interval is a third of the claim lifetime, so a claim survives two missed
    // refreshes before it runs out.
    m_refresh.setInterval(PresenceRefreshMs);
    connect(&m_refresh, &QTimer::timeout, this, &RedisBus::refreshPresence);
}

RedisBus::~RedisBus()
{
    stop();
}

// Only the command connection must be up here. The subscriber connects asynchronously, so ping
// stays false until its SUBSCRIBE is confirmed.
bool RedisBus::start(QString *error)
{
    if (!commands()) {
        *error = QStringLiteral("Redis at %1 cannot be reached").arg(m_address.display());
        return false;
    }
    connectSubscriber();
    m_refresh.start();
    return true;
}

void RedisBus::stop()
{
    if (m_stopping) {
        return;
    }
    // Set first, so that scheduleSubscriber and connectSubscriber do nothing while the connections
    // are torn down, and a second call returns at once.
    m_stopping = true;
    *m_alive = false;
    m_resubscribe.stop();
    m_refresh.stop();
    // The claims are withdrawn before m_commands is freed, since each ZREM needs the command
    // connection.
    for (qint64 userId : std::as_const(m_online)) {
        runCommand({"ZREM", presenceKey(userId), m_instanceId.toLatin1()});
    }
    m_online.clear();
    if (m_subscriber) {
        redisAsyncFree(m_subscriber); // calls onDisconnected, which forgets it
        m_subscriber = nullptr;
    }
    if (m_commands) {
        redisFree(m_commands);
        m_commands = nullptr;
    }
}

redisContext *RedisBus::commands()
{
    if (m_commands) {
        return m_commands;
    }
    // Each attempt may wait for the timeout on the event loop: not more than once a second.
    const qint64 now = wallClock();
    // For example, after a failure at t=10000 a call at t=10600 returns null without trying, and a
    // call at t=11000 connects again.
    if (m_commandsFailedAt != 0 && now - m_commandsFailedAt < ReconnectDelayMs) {
        return nullptr;
    }
    redisContext *context =
        m_address.socketPath.isEmpty()
            ? redisConnectWithTimeout(m_address.host.toLatin1().constData(), m_address.port,
                                      toTimeval(CommandTimeoutMs))
            : redisConnectUnixWithTimeout(QFile::encodeName(m_address.socketPath).constData(),
                                          toTimeval(CommandTimeoutMs));
    // hiredis can return a context that has err set, and it must still be freed.
    if (!context || context->err) {
        if (context) {
            redisFree(context);
        }
        m_commandsFailedAt = now;
        return nullptr;
    }
    // The connect timeout does not carry over to replies, so the same 500 ms is set for reads and
    // writes.
    redisSetTimeout(context, toTimeval(CommandTimeoutMs));
    m_commands = context;
    m_commandsFailedAt = 0;
    return m_commands;
}

bool RedisBus::runCommand(const QList<QByteArray> &arguments, long long *integer)
{
    redisContext *context = commands();
    if (!context) {
        return false;
    }
    // Explicit lengths make each argument binary-safe. The pointers stay valid because the
    // caller's list outlives the call.
    std::vector<const char *> argv;
    std::vector<size_t> lengths;
    for (const QByteArray &argument : arguments) {
        argv.push_back(argument.constData());
        lengths.push_back(size_t(argument.size()));
    }
    ++m_roundTrips;
    auto *reply = static_cast<redisReply *>(
        redisCommandArgv(context, int(argv.size()), argv.data(), lengths.data()));
    // Without a reply the connection state is unknown, so the context is discarded and commands()
    // reconnects on a later call, subject to the one-second throttle.
    if (!reply) {
        // The connection broke or timed out: a fresh one next time.
        redisFree(m_commands);
        m_commands = nullptr;
        m_commandsFailedAt = wallClock();
        return false;
    }
    // Any reply that is not an error counts as success. *integer is written only for integer
    // replies, so callers set a default first.
    const bool ok = reply->type != REDIS_REPLY_ERROR;
    if (ok && integer && reply->type == REDIS_REPLY_INTEGER) {
        *integer = reply->integer;
    }
    freeReplyObject(reply);
    return ok;
}

void RedisBus::publish(const QByteArray &kind, const QList<qint64> &ids)
{
    // An empty list publishes nothing.
    if (ids.isEmpty()) {
        return;
    }
    QJsonArray list;
    for (qint64 id : ids) {
        list.append(id);
    }
    // The payload is compact JSON, e.g. {"from":"<instance>","kind":"rooms_changed","ids":[3,7]}.
    const QJsonObject event{{QStringLiteral("from"), m_instanceId},
                            {QStringLiteral("kind"), QString::fromLatin1(kind)},
                            {QStringLiteral("ids"), list}};
    // A failed publish is only logged and never retried, which keeps delivery at most once.
    if (!runCommand({"PUBLISH", Channel, QJsonDocument(event).toJson(QJsonDocument::Compact)})) {
        zlog(QStringLiteral("⚠️ Redis: an event was not published (%1)")
                 .arg(QString::fromLatin1(kind)));
    }
}

void RedisBus::publishRoomsChanged(const QList<qint64> &userIds)
{
    publish("rooms_changed", userIds);
}

void RedisBus::publishSessionsClosed(const QList<qint64> &sessionIds)
{
    publish("sessions_closed", sessionIds);
}

void RedisBus::setOnline(qint64 userId, bool online)
{
    if (online) {
        m_online.insert(userId);
        // The score is the time this instance's claim ends. ZADD replaces this instance's earlier
        // score, and other instances' members are untouched.
        runCommand({"ZADD", presenceKey(userId),
                    QByteArray::number(wallClock() + PresenceLifetimeMs), m_instanceId.toLatin1()});
        // The key lives twice as long as a claim, e.g. a claim made at T ends at T+90000 and the
        // key is dropped at T+180000 unless it is refreshed.
        runCommand({"PEXPIRE", presenceKey(userId), QByteArray::number(2 * PresenceLifetimeMs)});
    } else {
        m_online.remove(userId);
        runCommand({"ZREM", presenceKey(userId), m_instanceId.toLatin1()});
    }
}

bool RedisBus::isOnline(qint64 userId)
{
    long long claims = 0;
    // Counting scores from now to +inf counts only unexpired claims. Expired members may stay in
    // the set but are ignored, and a failed command reads as offline.
    return runCommand({"ZCOUNT", presenceKey(userId), QByteArray::number(wallClock()), "+inf"},
                      &claims) &&
           claims > 0;
}

QSet<qint64> RedisBus::onlineAmong(const QList<qint64> &userIds)
{
    QSet<qint64> online;
    redisContext *context = userIds.isEmpty() ? nullptr : commands();
    if (!context) {
        return online;
    }
    // Pipelined: every count in one round trip.
    const QByteArray now = QByteArray::number(wallClock());
    // Every ZCOUNT is queued before any reply is read, and the replies come back in the same
    // order, so the i-th reply belongs to userIds[i].
    for (qint64 userId : userIds) {
        const QByteArray key = presenceKey(userId);
        redisAppendCommand(context, "ZCOUNT %b %b +inf", key.constData(), size_t(key.size()),
                           now.constData(), size_t(now.size()));
    }
    ++m_roundTrips;
    for (qint64 userId : userIds) {
        void *reply = nullptr;
        // After a broken read the remaining replies would be paired with later commands, so the
        // connection is dropped and the users counted so far are returned.
        if (redisGetReply(context, &reply) != REDIS_OK) {
            redisFree(m_commands);
            m_commands = nullptr;
            m_commandsFailedAt = wallClock();
            return online;
        }
        const auto *answer = static_cast<const redisReply *>(reply);
        if (answer->type == REDIS_REPLY_INTEGER && answer->integer > 0) {
            online.insert(userId);
        }
        freeReplyObject(reply);
    }
    return online;
}

void RedisBus::refreshPresence()
{
    redisContext *context = commands();
    if (!context || m_online.isEmpty()) {
        return;
    }
    // Pipelined: one round trip for every user this instance holds.
    const QByteArray until = QByteArray::number(wallClock() + PresenceLifetimeMs);
    const QByteArray keep = QByteArray::number(2 * PresenceLifetimeMs);
    const QByteArray instance = m_instanceId.toLatin1();
    int pending = 0;
    ++m_roundTrips;
    for (qint64 userId : std::as_const(m_online)) {
        const QByteArray key = presenceKey(userId);
        redisAppendCommand(context, "ZADD %b %b %b", key.constData(), size_t(key.size()),
                           until.constData(), size_t(until.size()), instance.constData(),
                           size_t(instance.size()));
        redisAppendCommand(context, "PEXPIRE %b %b", key.constData(), size_t(key.size()),
                           keep.constData(), size_t(keep.size()));
        // Two commands per user. Each reply must be read even though it is ignored, or it would be
        // taken as the answer to a later command.
        pending += 2;
    }
    for (int i = 0; i < pending; ++i) {
        void *reply = nullptr;
        if (redisGetReply(context, &reply) != REDIS_OK) {
            redisFree(m_commands);
            m_commands = nullptr;
            m_commandsFailedAt = wallClock();
            return;
        }
        freeReplyObject(reply);
    }
}

bool RedisBus::ping()
{
    return m_subscribed && runCommand({"PING"});
}

void RedisBus::scheduleSubscriber()
{
    // A timer that is already running is left alone, so repeated failures do not push the retry
    // further out.
    if (!m_stopping && !m_resubscribe.isActive()) {
        m_resubscribe.start();
    }
}

void RedisBus::connectSubscriber()
{
    if (m_stopping || m_subscriber) {
        return;
    }
    redisAsyncContext *context =
        m_address.socketPath.isEmpty()
            ? redisAsyncConnect(m_address.host.toLatin1().constData(), m_address.port)
            : redisAsyncConnectUnix(QFile::encodeName(m_address.socketPath).constData());
    // The asynchronous connect reports only immediate failures here. Later ones come through
    // onConnected.
    if (!context || context->err) {
        if (context) {
            redisAsyncFree(context);
        }
        scheduleSubscriber();
        return;
    }
    // data is how the static callbacks find this object.
    context->data = this;
    // The adapter is not stored: it installs itself as the context's event hooks and deletes
    // itself in their cleanup hook.
    new Adapter(context);
    redisAsyncSetConnectCallback(context, &RedisBus::onConnected);
    redisAsyncSetDisconnectCallback(context, &RedisBus::onDisconnected);
    m_subscriber = context;
    const char *argv[] = {"SUBSCRIBE", Channel};
    // 9 is the length of "SUBSCRIBE".
    const size_t lengths[] = {9, strlen(Channel)};
    // onReply stays the callback for every message pushed on this subscription, not only for the
    // confirmation.
    redisAsyncCommandArgv(context, &RedisBus::onReply, nullptr, 2, argv, lengths);
}

void RedisBus::onConnected(const redisAsyncContext *context, int status)
{
    auto *self = static_cast<RedisBus *>(context->data);
    if (status != REDIS_OK && self) {
        // hiredis frees the context after this call.
        self->m_subscriber = nullptr;
        self->m_subscribed = false;
        self->scheduleSubscriber();
    }
}

void RedisBus::onDisconnected(const redisAsyncContext *context, int)
{
    auto *self = static_cast<RedisBus *>(context->data);
    if (!self) {
        return;
    }
    self->m_subscriber = nullptr;
    if (self->m_subscribed && !self->m_stopping) {
        zlog(QStringLiteral("⚠️ Redis: the event subscription was lost; reconnecting"));
    }
    self->m_subscribed = false;
    self->scheduleSubscriber();
}

void RedisBus::onReply(redisAsyncContext *context, void *reply, void *)
{
    auto *self = static_cast<RedisBus *>(context->data);
    const auto *r = static_cast<const redisReply *>(reply);
    // Replies to a subscription have three elements: ["subscribe", channel, count] or ["message",
    // channel, payload]. Any other shape, or the null reply sent when the connection goes, is
    // ignored.
    if (!self || !r || r->type != REDIS_REPLY_ARRAY || r->elements < 3) {
        return;
    }
    const redisReply *kind = r->element[0];
    const QByteArray type =
        kind->type == REDIS_REPLY_STRING ? QByteArray(kind->str, int(kind->len)) : QByteArray();
    if (type == "subscribe") {
        // The line is logged only on the change to subscribed, so re-subscribing after a loss logs
        // it again.
        if (!self->m_subscribed) {
            zlog(QStringLiteral("🟢 Redis: subscribed to %1 at %2")
                     .arg(QLatin1String(Channel), self->m_address.display()));
        }
        self->m_subscribed = true;
    } else if (type == "message" && r->element[2]->type == REDIS_REPLY_STRING) {
        self->onMessage(QByteArray(r->element[2]->str, int(r->element[2]->len)));
    }
}

void RedisBus::onMessage(const QByteArray &payload)
{
    // A payload that is not a JSON object gives an empty object, which has no ids and is dropped.
    const QJsonObject event = QJsonDocument::fromJson(payload).object();
    if (event.value(QStringLiteral("from")).toString() == m_instanceId) {
        return; // delivered here when it was published
    }
    QList<qint64> ids;
    for (const auto &id : event.value(QStringLiteral("ids")).toArray()) {
        // Only positive numeric ids are kept. An event with none, or with an unknown kind, emits
        // nothing.
        if (id.isDouble() && id.toInteger() > 0) {
            ids.append(id.toInteger());
        }
    }
    const QString kind = event.value(QStringLiteral("kind")).toString();
    if (ids.isEmpty()) {
        return;
    }
    if (kind == QLatin1String("rooms_changed")) {
        emit roomsChanged(ids);
    } else if (kind == QLatin1String("sessions_closed")) {
        emit sessionsClosed(ids);
    }
}

} // namespace zelto::server::messenger
