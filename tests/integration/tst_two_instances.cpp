// The whole arrangement on one machine: a PostgreSQL cluster, a Redis and two zelto-server
// processes on loopback sharing them. A message sent through instance A reaches a client of
// instance B (rooms_changed on its WebSocket, the message in its next poll); A is killed as a
// crash would and started again: nothing it acknowledged is lost, and B's clients never notice.

#include "server/server_test_kit.h"

#include "support/pg_cluster.h"
#include "support/redis_server.h"
#include "support/server_process.h"

#include <QtTest>

using namespace zelto::server::testkit;
using zelto::test::PgCluster;
using zelto::test::RedisServer;
using zelto::test::ServerProcess;

// The database and the Redis are created once in initTestCase and shared by every process started
// from sharedArguments().
class TestTwoInstances : public QObject
{
    Q_OBJECT

    std::unique_ptr<RedisServer> m_redis;
    // Name of the database created in the shared cluster for this test case.
    QString m_database;

    QStringList sharedArguments() const
    {
        QString error;
        // Both instances get the same database URL and Redis URL, which is what lets them share
        // data and events; the error from shared() is ignored because initTestCase already
        // verified the cluster.
        return {QStringLiteral("--database"), PgCluster::shared(&error)->url(m_database),
                QStringLiteral("--redis"), m_redis->url(), QStringLiteral("--no-request-log")};
    }

    static Account signIn(Peer &peer, const QString &login)
    {
        // The same object serves both calls: registration uses the nick, and login reads only
        // login and password.
        const QJsonObject credentials{{QStringLiteral("login"), login},
                                      {QStringLiteral("password"), QStringLiteral("secret-1")},
                                      {QStringLiteral("nick"), login}};
        // The register result is not checked; a failure shows up as a login without a token or
        // user id.
        peer.api("POST", QStringLiteral("action=auth&sub=register"), credentials);
        const QJsonObject data =
            peer.api("POST", QStringLiteral("action=auth&sub=login"), credentials).data();
        // Collects the user's id and token from the login reply's data object, beside the fixed
        // login and password.
        return Account{
            data.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toInteger(),
            login, QStringLiteral("secret-1"),
            data.value(QStringLiteral("token")).toString().toLatin1()};
    }

    static qint64 say(Peer &peer, const Account &who, const QString &text)
    {
        // Posts a text message to the room "hall" and returns its message_id, which is 0 when the
        // reply has none.
        return peer
            .api("POST", QStringLiteral("action=messages"),
                 {{QStringLiteral("code"), QStringLiteral("hall")},
                  {QStringLiteral("type"), QStringLiteral("text")},
                  {QStringLiteral("content"), text}},
                 who.token)
            .data()
            .value(QStringLiteral("message_id"))
            .toInteger();
    }

    static QStringList poll(Peer &peer, const Account &who)
    {
        // Reads the first 50 messages of "hall" from offset 0, reduced to their contents.
        return contents(peer.api("GET",
                                 QStringLiteral("action=messages&code=hall&limit=50&offset=0"), {},
                                 who.token)
                            .data()
                            .value(QStringLiteral("messages"))
                            .toArray());
    }

private slots:
    void initTestCase()
    {
        // Without PostgreSQL or redis-server on the machine, the whole case is skipped instead of
        // failing.
        if (PgCluster::binDir().isEmpty()) {
            QSKIP("SKIPPED: PostgreSQL (initdb, postgres) is not installed; "
                  "scripts/install-deps.sh installs it");
        }
        if (RedisServer::program().isEmpty()) {
            QSKIP("SKIPPED: redis-server is not installed; scripts/install-deps.sh installs it");
        }
        QString error;
        PgCluster *cluster = PgCluster::shared(&error);
        QVERIFY2(cluster, qPrintable(error));
        m_database = cluster->createDatabase(&error);
        QVERIFY2(!m_database.isEmpty(), qPrintable(error));
        m_redis = std::make_unique<RedisServer>();
        QVERIFY2(m_redis->start(&error), qPrintable(error));
    }

    void cleanupTestCase() { m_redis.reset(); }

    void messageCrossesInstancesAndSurvivesACrash()
    {
        ServerProcess::Options options;
        options.extraArguments = sharedArguments();
        ServerProcess a(options);
        ServerProcess b(options);
        QVERIFY2(a.start(), qPrintable(a.errorString() + a.output()));
        QVERIFY2(b.start(), qPrintable(b.errorString() + b.output()));
        // peerA lives in a unique_ptr so it can be rebuilt after A restarts, from A's host at that
        // point.
        auto peerA = std::make_unique<Peer>(a.host(), a.caFile());
        Peer peerB(b.host(), b.caFile());

        const Account alice = signIn(*peerA, QStringLiteral("alice"));
        const Account bob = signIn(peerB, QStringLiteral("bob"));
        QVERIFY(alice.id > 0 && bob.id > 0);
        QVERIFY(peerA
                    ->api("POST", QStringLiteral("action=rooms"),
                          {{QStringLiteral("type"), QStringLiteral("group")},
                           {QStringLiteral("code"), QStringLiteral("hall")}},
                          alice.token)
                    .success());
        QVERIFY(peerB
                    .api("PUT", QStringLiteral("action=rooms"),
                         {{QStringLiteral("code"), QStringLiteral("hall")}}, bob.token)
                    .success());
        WsClient bobSocket(peerB, bob.token);
        QVERIFY(bobSocket.authenticate(bob.id));
        // Baseline count of rooms_changed events, so each waitFor below expects exactly one more
        // than has already arrived.
        int heard = bobSocket.count(QStringLiteral("rooms_changed"));

        // A client of A sends; the client of B hears of it and finds it in its next poll.
        QVERIFY(say(*peerA, alice, QStringLiteral("один")) > 0);
        QVERIFY(bobSocket.waitFor(QStringLiteral("rooms_changed"), ++heard));
        QCOMPARE(poll(peerB, bob), QStringList{"один"});

        // A dies as a crash would. B and its clients carry on.
        a.kill();
        QVERIFY(say(peerB, bob, QStringLiteral("два")) > 0);
        QCOMPARE(poll(peerB, bob), (QStringList{"один", "два"}));
        // Bob's socket is connected to B, so A's death must not touch it.
        QCOMPARE(bobSocket.socket.state(), QAbstractSocket::ConnectedState);

        // A again, on the same store: everything acknowledged is there, and events flow again.
        QVERIFY2(a.start(), qPrintable(a.errorString() + a.output()));
        peerA = std::make_unique<Peer>(a.host(), a.caFile());
        // Alice reads through the restarted A and finds both messages, including the one sent
        // while A was down.
        QCOMPARE(poll(*peerA, alice), (QStringList{"один", "два"}));
        QVERIFY(say(*peerA, alice, QStringLiteral("три")) > 0);
        QVERIFY(bobSocket.waitFor(QStringLiteral("rooms_changed"), ++heard));
        QCOMPARE(poll(peerB, bob), (QStringList{"один", "два", "три"}));

        // A failed stop reports the process output.
        QVERIFY2(a.stop(), qPrintable(a.output()));
        QVERIFY2(b.stop(), qPrintable(b.output()));
    }
};

QTEST_GUILESS_MAIN(TestTwoInstances)
#include "tst_two_instances.moc"
