/*
 * Builds the server's parts in order, runs them, and takes them down again. start() checks that
 * the data folder can be written, sets up TLS (with locally made certificates when none are
 * given), opens the database and, for a shared PostgreSQL store, an optional Redis bus. It then
 * builds the session store, event hub, messenger services and diary services on one shared
 * Context, and listens last. stop() first clears the alive flag and fails reads still waiting on
 * the database, then closes the listener, bus and sockets, and frees the parts, users before what
 * they reference, with the database last. seedDemo() fills in demo accounts, rooms and messages.
 */
#include "zelto_server.h"

#include "diary/demo_school.h"
#include "diary/diary_router.h"
#include "diary/diary_sessions.h"
#include "gifs/gif_search.h"
#include "http/http_server.h"
#include "http/local_ca.h"
#include "http/tls_context.h"
#include "http/web_socket.h"
#include "messenger/accounts.h"
#include "messenger/api_router.h"
#include "messenger/event_hub.h"
#include "messenger/login_throttle.h"
#include "messenger/message_cache.h"
#include "messenger/messages.h"
#include "messenger/password_hasher.h"
#include "messenger/records.h"
#include "messenger/redis_bus.h"
#include "messenger/rooms.h"
#include "messenger/session_store.h"
#include "messenger/sign_in_guard.h"
#include "messenger/uploads.h"
#include "messenger/version_info.h"
#include "store/database.h"

#include <QDir>
#include <QFile>

namespace zelto::server {

using namespace messenger;

ZeltoServer::ZeltoServer(ServerOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{}

ZeltoServer::~ZeltoServer()
{
    // stop() checks each part before touching it and resets what it frees, so it also works after
    // a failed start() or an earlier stop().
    stop();
}

bool ZeltoServer::start(QString *error)
{
    // An empty option is refused below even though absolutePath() would turn it into the current
    // folder.
    const QString dataDir = QDir(m_options.dataDir).absolutePath();
    if (m_options.dataDir.isEmpty() || !QDir().mkpath(dataDir)) {
        *error = QStringLiteral("the data folder %1 cannot be created").arg(dataDir);
        return false;
    }
    {
        // mkpath() succeeding does not prove the folder takes writes, so a two-byte file is
        // written and then removed.
        QFile probe(dataDir + QStringLiteral("/.write-test"));
        if (!probe.open(QIODevice::WriteOnly) || probe.write("ok", 2) != 2) {
            *error = QStringLiteral("the data folder %1 is not writable").arg(dataDir);
            return false;
        }
        probe.close();
        probe.remove();
    }

    QString certFile = m_options.certFile;
    QString keyFile = m_options.keyFile;
    // Both files or neither; with neither, a local CA and a certificate for it are made under
    // dataDir/tls and the CA file is kept in m_caFile.
    if (certFile.isEmpty() != keyFile.isEmpty()) {
        *error = QStringLiteral("--cert and --key go together");
        return false;
    }
    if (certFile.isEmpty()) {
        http::LocalCertificates local;
        if (!http::ensureLocalCertificates(dataDir + QStringLiteral("/tls"), &local, error)) {
            return false;
        }
        m_caFile = local.caFile;
        certFile = local.certFile;
        keyFile = local.keyFile;
    }
    m_tls = http::TlsContext::fromPem(certFile, keyFile, error);
    if (!m_tls) {
        return false;
    }

    // Without an explicit path the store is an SQLite file in the data folder; the connection
    // count and pipeline depth are passed on to the read pool.
    const QString dbPath = m_options.databasePath.isEmpty()
                               ? dataDir + QStringLiteral("/zelto.sqlite")
                               : m_options.databasePath;
    m_db = std::make_unique<store::Database>(dbPath, m_options.durableCommits,
                                             m_options.databasePassword,
                                             m_options.databaseConnections,
                                             m_options.databasePipelineDepth);
    // On failure the reason open() wrote into *error is wrapped with the store's display name, for
    // example "database <name>: <reason>".
    if (!m_db->open(error)) {
        *error = QStringLiteral("database %1: %2").arg(m_db->displayName(), *error);
        return false;
    }

    if (!m_options.redisUrl.isEmpty()) {
        // The bus only links instances that share one PostgreSQL database, so an SQLite store with
        // a Redis URL is refused.
        if (!m_db->isShared()) {
            *error = QStringLiteral("--redis joins instances that share a PostgreSQL database; "
                                    "this one keeps its data in SQLite");
            return false;
        }
        RedisAddress address;
        if (!RedisAddress::parse(m_options.redisUrl, &address, error)) {
            return false;
        }
        m_bus = std::make_unique<RedisBus>(address);
        if (!m_bus->start(error)) {
            return false;
        }
    }

    m_sessions = std::make_unique<SessionStore>(*m_db, m_options.clock);
    // The resolver reads m_sessions each time it is called, so the session store has to exist
    // before the hub and outlive it.
    m_events = std::make_unique<EventHub>(
        [this](const QByteArray &token) { return m_sessions->resolve(token); },
        m_options.webSocketAuthTimeout, m_options.webSocketPingInterval);
    if (m_bus) {
        // Connected first: the claim is written before the partners are told to look.
        connect(m_events.get(), &EventHub::presenceChanged, m_bus.get(), &RedisBus::setOnline);
        RedisBus *bus = m_bus.get();
        // Room changes and closed sessions are published to the other instances, and online checks
        // ask the bus; the two connections below feed what other instances publish back into the
        // local hub.
        m_events->setRelay(
            EventHub::Relay{[bus](const QList<qint64> &ids) { bus->publishRoomsChanged(ids); },
                            [bus](const QList<qint64> &ids) { bus->publishSessionsClosed(ids); },
                            [bus](const QList<qint64> &ids) { return bus->onlineAmong(ids); }});
        connect(bus, &RedisBus::roomsChanged, m_events.get(), &EventHub::deliverRoomsChanged);
        connect(bus, &RedisBus::sessionsClosed, m_events.get(), &EventHub::closeLocalSessions);
    }
    // Connected after the bus's setOnline, so Qt runs that slot first for each presence change.
    connect(m_events.get(), &EventHub::presenceChanged, this, &ZeltoServer::onPresenceChanged);
    m_cache = std::make_unique<MessageCache>();
    // The Context holds references to the store, options, sessions, hub and cache, so every
    // service built on it has to be freed before them, as stop() does.
    m_ctx = std::make_unique<Context>(Context{*m_db, m_options, *m_sessions, *m_events, *m_cache});
    m_hasher =
        std::make_unique<PasswordHasher>(m_options.passwordOpsLimit, m_options.passwordMemLimit);
    // Instances sharing the store count failed sign-ins together.
    store::Database *sharedStore = m_db->isShared() ? m_db.get() : nullptr;
    m_throttle = std::make_unique<LoginThrottle>(
        m_options.loginFailuresBeforeDelay, m_options.loginBaseDelay, m_options.loginMaxDelay,
        m_options.clock, sharedStore, QStringLiteral("messenger"));
    m_guard = std::make_unique<SignInGuard>(
        SignInGuard::Limits{m_options.maxPendingHashes, m_options.maxPendingHashesPerAddress,
                            m_options.registrationsPerAddress,
                            qint64(m_options.registrationWindow.count())},
        m_options.clock);
    m_accounts = std::make_unique<Accounts>(*m_ctx, *m_hasher, *m_throttle, m_guard.get());
    m_rooms = std::make_unique<Rooms>(*m_ctx);
    m_messages = std::make_unique<Messages>(*m_ctx, *m_rooms);
    m_uploads = std::make_unique<Uploads>(*m_ctx, dataDir + QStringLiteral("/uploads"));
    m_version = std::make_unique<VersionInfo>(m_options);
    m_router = std::make_unique<ApiRouter>(*m_ctx, *m_accounts, *m_rooms, *m_messages, *m_uploads,
                                           *m_version);
    // The diary counts its failed sign-ins apart from the messenger's.
    m_diaryThrottle = std::make_unique<LoginThrottle>(
        m_options.loginFailuresBeforeDelay, m_options.loginBaseDelay, m_options.loginMaxDelay,
        m_options.clock, sharedStore, QStringLiteral("diary"));
    m_diarySessions = std::make_unique<diary::DiarySessions>(
        *m_db, m_options.clock, qint64(m_options.diaryWebSessionLifetime.count()));
    m_diaryCache = std::make_unique<diary::AnswerCache>();
    // The diary shares the password hasher, the sign-in guard and the messenger's alive flag.
    m_diaryCtx = std::make_unique<diary::DiaryContext>(diary::DiaryContext{
        *m_db, m_options, *m_hasher, *m_diaryThrottle, *m_diarySessions, *m_diaryCache,
        m_ctx->alive, m_guard.get()});
    m_diary = std::make_unique<diary::DiaryRouter>(*m_diaryCtx);
    m_router->setDiary(m_diary.get());
    m_gifs = std::make_unique<gifs::GifSearch>(m_options.gifsApiKey);
    m_router->setGifSearch(m_gifs.get());
    if (m_bus) {
        RedisBus *bus = m_bus.get();
        // With a bus, the router can check that it answers.
        m_router->setRelayCheck([bus] { return bus->ping(); });
    }

    http::HttpServer::Settings settings;
    settings.tempDir = dataDir + QStringLiteral("/tmp");
    settings.maxConnections = m_options.maxConnections;
    settings.maxConnectionsPerAddress = m_options.maxConnectionsPerAddress;
    settings.headTimeoutMs = m_options.headTimeoutMs;
    settings.idleTimeoutMs = m_options.idleTimeoutMs;
    settings.bodyGraceMs = m_options.bodyGraceMs;
    settings.bodyMinRate = m_options.bodyMinRate;
    settings.trustedProxies = m_options.trustedProxies;
    settings.wsWriteStallMs = int(m_options.webSocketWriteStall.count());
    m_http = std::make_unique<http::HttpServer>(m_router.get(), settings);
    // Connections upgraded to WebSocket are handed to the event hub.
    connect(m_http.get(), &http::HttpServer::newWebSocket, m_events.get(), &EventHub::adopt);
    // Bodies left behind by a crash mid-upload.
    QDir(settings.tempDir).removeRecursively();
    if (!m_http->listen(m_options.address, m_options.port, m_tls.get(), error)) {
        *error = QStringLiteral("cannot listen on %1:%2: %3")
                     .arg(m_options.address.toString())
                     .arg(m_options.port)
                     .arg(*error);
        return false;
    }
    return true;
}

void ZeltoServer::stop()
{
    // Cleared first, so coroutines that check the flag after resuming stop instead of using parts
    // that are about to go.
    if (m_ctx) {
        *m_ctx->alive = false;
    }
    if (m_db) {
        // While everything a request's coroutine uses is still there: reads waiting on the
        // pool end with a server error instead of waking later into what is gone.
        m_db->failPendingRows(QStringLiteral("the server is shutting down"));
    }
    // The listener closes before the bus and sockets go.
    if (m_http) {
        m_http->close();
    }
    if (m_bus) {
        // Withdraws this instance's presence before its sockets go.
        m_bus->stop();
        if (m_events) {
            // After the bus stops, the hub no longer calls it through the presence connection or
            // the relay.
            disconnect(m_events.get(), nullptr, m_bus.get(), nullptr);
            m_events->setRelay({});
        }
    }
    if (m_events) {
        // Presence changes emitted while closeAll() shuts sockets no longer reach
        // onPresenceChanged, which would write to the database.
        disconnect(m_events.get(), nullptr, this, nullptr);
        m_events->closeAll();
    }
    // Freed in an order where each part goes before the ones it references: the listener before
    // the router, the routers before the services, the services before the contexts, the contexts
    // before the hub, cache and session store, and the database last, after close().
    m_http.reset();
    m_tls.reset();
    m_router.reset();
    m_diary.reset();
    m_diaryCtx.reset();
    m_diaryCache.reset();
    m_diarySessions.reset();
    m_diaryThrottle.reset();
    m_gifs.reset();
    m_version.reset();
    m_uploads.reset();
    m_messages.reset();
    m_rooms.reset();
    m_accounts.reset();
    m_throttle.reset();
    m_guard.reset();
    m_hasher.reset();
    m_events.reset();
    m_ctx.reset();
    m_cache.reset();
    m_sessions.reset();
    m_bus.reset();
    if (m_db) {
        m_db->close();
        m_db.reset();
    }
}

quint16 ZeltoServer::port() const
{
    // 0 before start() has made the listener and after stop().
    return m_http ? m_http->port() : 0;
}

void ZeltoServer::onPresenceChanged(qint64 userId, bool online)
{
    try {
        // last_seen is written only when the user goes offline; partners are told of both changes.
        if (!online) {
            m_db->run(QStringLiteral("UPDATE users SET last_seen = ? WHERE id = ?"),
                      {m_options.clock(), userId});
        }
        // The partner's room list shows this user's online dot.
        m_events->notifyRoomsChanged(directPartners(*m_db, userId));
    } catch (const store::DbError &) {
        // Presence is best effort; the next change writes it again.
    }
}

// Each entry is a login, a nick and a password.
QList<ZeltoServer::DemoAccount> ZeltoServer::demoAccounts()
{
    return {
        {QStringLiteral("alice"), QStringLiteral("Алиса"), QStringLiteral("alice-demo-1")},
        {QStringLiteral("bob"), QStringLiteral("Боб"), QStringLiteral("bob-demo-1")},
        {QStringLiteral("carol"), QStringLiteral("Кэрол"), QStringLiteral("carol-demo-1")},
    };
}

QCoro::Task<> ZeltoServer::seedDemo()
{
    const auto accounts = demoAccounts();
    // The messenger part is seeded only when the first demo login is missing; scalar() returns an
    // invalid QVariant when no row matches. The diary's seed() runs on every call.
    if (!m_db->scalar(QStringLiteral("SELECT 1 FROM users WHERE login = ?"), {accounts[0].login})
             .isValid()) {
        auto messenger = seedMessengerDemo();
        co_await messenger;
    }
    diary::DemoSchool school(*m_diaryCtx, m_diary->accounts(), m_diary->catalog());
    auto seeding = school.seed();
    co_await seeding;
}

QCoro::Task<> ZeltoServer::seedMessengerDemo()
{
    const auto accounts = demoAccounts();
    QList<qint64> ids;
    for (const auto &account : accounts) {
        // Accounts are made one at a time, so ids keeps the order of demoAccounts().
        ids.append(
            co_await m_accounts->createAccount(account.login, account.nick, account.password));
    }
    const qint64 alice = ids[0], bob = ids[1], carol = ids[2];
    const RoomRef group = m_rooms->createGroup(alice, QStringLiteral("zelto-demo"));
    // The group is made with alice; bob and carol join by a direct memberships row stamped with
    // the current clock.
    for (qint64 member : {bob, carol}) {
        m_db->run(QStringLiteral("INSERT INTO memberships (room_id, user_id, joined_at)"
                                 " VALUES (?, ?, ?)"),
                  {group.id, member, m_options.clock()});
    }
    const qint64 hello = m_messages->insert(group, alice, QStringLiteral("text"),
                                            QStringLiteral("Всем привет! Это демо-комната Zelto."));
    m_messages->insert(group, bob, QStringLiteral("text"),
                       QStringLiteral("Привет, Алиса! Всё работает 🎉"));
    m_messages->insert(group, carol, QStringLiteral("text"),
                       QStringLiteral("Отлично, я тоже здесь."));
    // Both reactions go on the group's first message.
    m_messages->react(hello, bob, QStringLiteral("👍"));
    m_messages->react(hello, carol, QStringLiteral("❤️"));

    // A direct room between alice and bob, apart from the group.
    const RoomRef direct = m_rooms->openDirect(alice, bob);
    m_messages->insert(direct, bob, QStringLiteral("text"),
                       QStringLiteral("Алиса, посмотришь мой отчёт сегодня?"));
    m_messages->insert(direct, alice, QStringLiteral("text"),
                       QStringLiteral("Да, вечером напишу."));
    // Emptied after seeding, so reads of these rooms go to the database.
    m_cache->clear();
}

} // namespace zelto::server
