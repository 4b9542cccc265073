// Two instances on one PostgreSQL store, joined by one Redis: a change made through one
// instance reaches the WebSockets the other holds, presence is the same whichever instance is
// asked, a sign-out closes the user's sockets everywhere, and the health check reports Redis.
// Needs PostgreSQL and Redis: the sqlite variant skips.

#include "server_test_kit.h"

#include "messenger/redis_bus.h"
#include "support/redis_server.h"

#include <QtTest>

using namespace zelto::server::testkit;
using zelto::test::RedisServer;

class TestInstanceEvents : public QObject
{
    Q_OBJECT

    std::unique_ptr<RedisServer> m_redis;

    // Instance A on a fresh store, and B on the same store; both on `redis`.
    static std::pair<std::unique_ptr<ServerFixture>, std::unique_ptr<ServerFixture>>
    pair(const RedisServer &redis)
    {
        const QString url = redis.url();
        auto a = std::make_unique<ServerFixture>(
            [url](zelto::server::ServerOptions &o) { o.redisUrl = url; });
        const QString location = a->databaseLocation();
        auto b = std::make_unique<ServerFixture>([url, location](zelto::server::ServerOptions &o) {
            o.redisUrl = url;
            o.databasePath = location;
        });
        return {std::move(a), std::move(b)};
    }

    // Reads the "participant.status" field of the room with this code from the user's rooms list.
    // For a direct room this is the other member's presence as the asking instance sees it.
    static QString partnerStatus(ServerFixture &f, const Account &who, const QString &code)
    {
        return findRoom(f.rooms(who), code)
            .value(QStringLiteral("participant"))
            .toObject()
            .value(QStringLiteral("status"))
            .toString();
    }

private slots:
    void initTestCase()
    {
        // Two instances can share a store only on PostgreSQL. Every other variant skips the whole
        // case before any Redis is started.
        if (!zelto::test::testingOnPostgres()) {
            QSKIP("instances share only a PostgreSQL store: runs in the postgresql variant");
        }
        if (RedisServer::program().isEmpty()) {
            QSKIP("SKIPPED: redis-server is not installed; scripts/install-deps.sh installs it");
        }
        // One Redis serves every test in the case except healthReportsRedis, which starts its own
        // so that it can stop it.
        m_redis = std::make_unique<RedisServer>();
        QString error;
        QVERIFY2(m_redis->start(&error), qPrintable(error));
    }

    void cleanupTestCase() { m_redis.reset(); }

    void roomChangesReachSocketsOnTheOtherInstance()
    {
        // Each test builds a fresh pair, so events and presence from an earlier test cannot leak
        // into its counts.
        auto [a, b] = pair(*m_redis);
        QVERIFY2(a->started, qPrintable(a->startError));
        QVERIFY2(b->started, qPrintable(b->startError));
        const Account alice = a->account(QStringLiteral("alice"));
        const Account bob = a->account(QStringLiteral("bob"));
        QVERIFY(a->createGroup(alice, QStringLiteral("g")).success());
        QVERIFY(a->join(bob, QStringLiteral("g")).success());
        // Bob's socket is on B while every change below goes through A. Any event Bob receives
        // must therefore have crossed Redis.
        WsClient bobSocket(*b->peer, bob.token);
        QVERIFY(bobSocket.authenticate(bob.id));
        // Counts are taken as a baseline because authenticating or joining may already have
        // produced rooms_changed events.
        const int before = bobSocket.count(QStringLiteral("rooms_changed"));

        QVERIFY(a->say(alice, QStringLiteral("g"), QStringLiteral("привет")) > 0);
        QVERIFY(bobSocket.waitFor(QStringLiteral("rooms_changed"), before + 1));
        QCOMPARE(contents(b->messages(bob, QStringLiteral("g"))), QStringList{"привет"});
        // Events go to the users concerned only.
        const Account carol = a->account(QStringLiteral("carol"));
        WsClient carolSocket(*b->peer, carol.token);
        QVERIFY(carolSocket.authenticate(carol.id));
        // Carol is not a member of "g". Her count is checked only after Bob has received this
        // second event, which gives a misdirected event time to arrive first.
        a->say(alice, QStringLiteral("g"), QStringLiteral("ещё"));
        QVERIFY(bobSocket.waitFor(QStringLiteral("rooms_changed"), before + 2));
        QCOMPARE(carolSocket.count(QStringLiteral("rooms_changed")), 0);
    }

    void aRoomsListAsksRedisOnceForAllItsPartners()
    {
        auto [a, b] = pair(*m_redis);
        QVERIFY2(a->started, qPrintable(a->startError));
        QVERIFY2(b->started, qPrintable(b->startError));
        const Account alice = a->account(QStringLiteral("alice"));
        const Account bob = a->account(QStringLiteral("bob"));
        const Account carol = a->account(QStringLiteral("carol"));
        const Account dave = a->account(QStringLiteral("dave"));
        const Account erin = a->account(QStringLiteral("erin"));
        const QString withBob = a->direct(alice, bob);
        const QString withCarol = a->direct(alice, carol);
        const QString withDave = a->direct(alice, dave);
        const QString withErin = a->direct(alice, erin);
        QVERIFY(a->createGroup(alice, QStringLiteral("g")).success());
        // Bob and Carol online on B, Erin on A itself, Dave nowhere.
        WsClient bobSocket(*b->peer, bob.token);
        WsClient carolSocket(*b->peer, carol.token);
        WsClient erinSocket(*a->peer, erin.token);
        QVERIFY(bobSocket.authenticate(bob.id));
        QVERIFY(carolSocket.authenticate(carol.id));
        QVERIFY(erinSocket.authenticate(erin.id));

        // The bus counts its exchanges with Redis. A delta of exactly 1 around one rooms request
        // shows the statuses of all four partners were fetched together, not once per partner.
        zelto::server::messenger::RedisBus *bus = a->server->redisBus();
        QVERIFY(bus);
        const qint64 before = bus->roundTrips();
        const QJsonArray rooms = a->rooms(alice);
        QCOMPARE(bus->roundTrips() - before, 1);
        const auto status = [&rooms](const QString &code) {
            return findRoom(rooms, code)
                .value(QStringLiteral("participant"))
                .toObject()
                .value(QStringLiteral("status"))
                .toString();
        };
        // Bob and Carol are online only on B, so A can know this only through Redis. Erin's socket
        // is on A itself, and Dave has no socket.
        QCOMPARE(status(withBob), QStringLiteral("online"));
        QCOMPARE(status(withCarol), QStringLiteral("online"));
        QCOMPARE(status(withDave), QStringLiteral("offline"));
        QCOMPARE(status(withErin), QStringLiteral("online"));
        // A group room has no single partner, so its is_online flag stays false even though
        // members are online.
        QCOMPARE(findRoom(rooms, QStringLiteral("g")).value(QStringLiteral("is_online")).toBool(),
                 false);
    }

    void presenceIsTheSameOnEveryInstance()
    {
        auto [a, b] = pair(*m_redis);
        QVERIFY2(a->started, qPrintable(a->startError));
        QVERIFY2(b->started, qPrintable(b->startError));
        const Account alice = a->account(QStringLiteral("alice"));
        const Account bob = a->account(QStringLiteral("bob"));
        const QString dm = a->direct(alice, bob);
        QVERIFY(!dm.isEmpty());
        // Before any socket exists, Bob is offline as seen from A.
        QCOMPARE(partnerStatus(*a, alice, dm), QStringLiteral("offline"));

        WsClient aliceSocket(*a->peer, alice.token);
        QVERIFY(aliceSocket.authenticate(alice.id));
        const int before = aliceSocket.count(QStringLiteral("rooms_changed"));
        {
            // Bob comes online on B: Alice, on A, hears of it and sees him online.
            WsClient bobSocket(*b->peer, bob.token);
            QVERIFY(bobSocket.authenticate(bob.id));
            // Bob authenticating on B must push a rooms_changed to Alice's socket on A. After
            // that, both instances must report him online.
            QVERIFY(aliceSocket.waitFor(QStringLiteral("rooms_changed"), before + 1));
            QCOMPARE(partnerStatus(*a, alice, dm), QStringLiteral("online"));
            QCOMPARE(partnerStatus(*b, alice, dm), QStringLiteral("online"));
            bobSocket.socket.close();
            // Going offline is not instant after the close, so the status is polled until A
            // reports it.
            QVERIFY(waitUntil([&] { return partnerStatus(*a, alice, dm) == "offline"; }));
        }
        // The close must also be announced to Alice, as a second event beyond the baseline.
        QVERIFY(aliceSocket.waitFor(QStringLiteral("rooms_changed"), before + 2));
    }

    void signingOutClosesSocketsOnEveryInstance()
    {
        auto [a, b] = pair(*m_redis);
        QVERIFY2(a->started, qPrintable(a->startError));
        QVERIFY2(b->started, qPrintable(b->startError));
        const Account bob = a->account(QStringLiteral("bob"));
        WsClient bobSocket(*b->peer, bob.token);
        QVERIFY(bobSocket.authenticate(bob.id));
        // The sign-out is sent to A while Bob's socket lives on B. The socket can close only if
        // A's sign-out reaches B through Redis.
        QVERIFY(a->peer->api("DELETE", QStringLiteral("action=auth"), {}, bob.token).success());
        QVERIFY(waitUntil([&] { return bobSocket.closed; }));
    }

    void healthReportsRedis()
    {
        // A private Redis is used so that stopping it leaves the shared one running for the other
        // tests.
        RedisServer own;
        QString error;
        QVERIFY2(own.start(&error), qPrintable(error));
        ServerFixture f([&own](zelto::server::ServerOptions &o) { o.redisUrl = own.url(); });
        QVERIFY2(f.started, qPrintable(f.startError));
        // Health is polled first, because right after start the instance may not yet report 200.
        QVERIFY(waitUntil(
            [&] { return f.peer->send("GET", QStringLiteral("/healthz")).status == 200; }));
        QCOMPARE(f.peer->send("GET", QStringLiteral("/healthz")).json().value("redis").toString(),
                 QStringLiteral("ok"));

        own.stop();
        // With Redis stopped, the check fails as a whole with 503. Its per-part fields still show
        // that the database is fine and only Redis is unreachable.
        const Reply down = f.peer->send("GET", QStringLiteral("/healthz"));
        QCOMPARE(down.status, 503);
        QCOMPARE(down.json().value(QStringLiteral("redis")).toString(),
                 QStringLiteral("unreachable"));
        QCOMPARE(down.json().value(QStringLiteral("database")).toString(), QStringLiteral("ok"));
        // Polls still work without Redis: only the events between instances are missing.
        const Account alice = f.account(QStringLiteral("alice"));
        // Account creation and group creation go through the store only, so they must succeed
        // while Redis is down.
        QVERIFY(f.createGroup(alice, QStringLiteral("g")).success());

        // Redis back: the instance finds it again by itself.
        QVERIFY2(own.start(&error), qPrintable(error));
        // Recovery happens on the instance's own schedule, so the wait is given explicit limits
        // instead of the defaults.
        QVERIFY(
            waitUntil([&] { return f.peer->send("GET", QStringLiteral("/healthz")).status == 200; },
                      20'000, 100));
    }

    void refusesRedisWithoutASharedStore()
    {
        // Only meaningful with SQLite, which this variant does not use: an instance with its own
        // file has nobody to talk to.
        zelto::server::ServerOptions options;
        QTemporaryDir dir;
        // Only a data directory is given, with no shared database path. This instance therefore
        // has its own store.
        options.dataDir = dir.path();
        options.port = 0;
        options.redisUrl = m_redis->url();
        zelto::server::ZeltoServer server(options);
        QString error;
        // Start must refuse this combination of Redis with an unshared store, and the error must
        // name PostgreSQL.
        QVERIFY(!server.start(&error));
        QVERIFY2(error.contains(QLatin1String("PostgreSQL")), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestInstanceEvents)
#include "tst_instance_events.moc"
