// Several instances on one store: what an instance keeps in memory (kept message pages,
// resolved sessions, failed sign-ins) must never hide a change made through another one, and
// an instance tells a load balancer whether it can serve (/healthz), finding its database
// again after losing its session. The two-instance cases need PostgreSQL; on SQLite, whose
// file one server holds for good, they are skipped and the health check and the cost of a poll are tested alone.

#include "server_test_kit.h"

#include <QtTest>

using namespace zelto::server::testkit;

namespace {

// A second server on the store of `first`, as another instance behind the balancer.
std::unique_ptr<ServerFixture> twinOf(const ServerFixture &first)
{
    const QString location = first.databaseLocation();
    return std::make_unique<ServerFixture>(
        [location](zelto::server::ServerOptions &o) { o.databasePath = location; });
}

} // namespace

class TestSharedStore : public QObject
{
    Q_OBJECT

    static bool needsPostgres() { return !zelto::test::testingOnPostgres(); }

private slots:
    void healthReportsTheDatabase()
    {
        ServerFixture f;
        QVERIFY2(f.started, qPrintable(f.startError));
        const Reply up = f.peer->send("GET", QStringLiteral("/healthz"));
        QCOMPARE(up.status, 200);
        QCOMPARE(up.json().value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
        QCOMPARE(up.json().value(QStringLiteral("database")).toString(), QStringLiteral("ok"));
        QCOMPARE(up.header("Cache-Control"), QByteArray("no-store"));

        f.server->database().close();
        const Reply down = f.peer->send("GET", QStringLiteral("/healthz"));
        QCOMPARE(down.status, 503);
        QCOMPARE(down.json().value(QStringLiteral("status")).toString(),
                 QStringLiteral("unavailable"));
        QCOMPARE(down.json().value(QStringLiteral("database")).toString(),
                 QStringLiteral("unreachable"));
    }

    void lostDatabaseSessionIsOpenedAgain()
    {
        if (needsPostgres()) {
            QSKIP("a PostgreSQL session to lose: runs in the postgresql variant");
        }
        ServerFixture f;
        QVERIFY2(f.started, qPrintable(f.startError));
        const Account alice = f.account(QStringLiteral("alice"));
        QVERIFY(f.createGroup(alice, QStringLiteral("g")).success());
        QVERIFY(f.endDatabaseSessions());
        // The health check finds the session gone and opens a new one.
        QCOMPARE(f.peer->send("GET", QStringLiteral("/healthz")).status, 200);
        QVERIFY(f.say(alice, QStringLiteral("g"), QStringLiteral("after")) > 0);

        // A request that meets the lost session fails alone; the next one works again. (The
        // profile is read on the main connection; the rooms list, like the poll's lookup, on
        // the read pool, whose reads run again on a new session by themselves.)
        QVERIFY(f.endDatabaseSessions());
        f.peer->api("GET", QStringLiteral("action=me"), {}, alice.token);
        QCOMPARE(contents(f.messages(alice, QStringLiteral("g"))), QStringList{"after"});
    }

    void changesThroughOneInstanceShowOnTheOther()
    {
        if (needsPostgres()) {
            QSKIP("two instances share only a PostgreSQL store: runs in the postgresql variant");
        }
        ServerFixture a;
        QVERIFY2(a.started, qPrintable(a.startError));
        const auto b = twinOf(a);
        QVERIFY2(b->started, qPrintable(b->startError));
        const Account alice = a.account(QStringLiteral("alice"), QStringLiteral("Алиса"));
        const Account bob = a.account(QStringLiteral("bob"));
        QVERIFY(a.createGroup(alice, QStringLiteral("g")).success());
        QVERIFY(b->join(bob, QStringLiteral("g")).success()); // tokens work on both
        const qint64 first = a.say(alice, QStringLiteral("g"), QStringLiteral("one"));
        QVERIFY(first > 0);
        // B keeps the page it answered...
        QCOMPARE(contents(b->messages(bob, QStringLiteral("g"))), QStringList{"one"});
        QCOMPARE(contents(b->messages(bob, QStringLiteral("g"))), QStringList{"one"});

        // ...and serves none of it once A changed the room: a new message, an edit, a reaction.
        a.say(alice, QStringLiteral("g"), QStringLiteral("two"));
        QCOMPARE(contents(b->messages(bob, QStringLiteral("g"))), (QStringList{"one", "two"}));
        QVERIFY(a.peer
                    ->api("PUT", QStringLiteral("action=messages"),
                          {{QStringLiteral("message_id"), first},
                           {QStringLiteral("content"), QStringLiteral("one, edited")}},
                          alice.token)
                    .success());
        QCOMPARE(contents(b->messages(bob, QStringLiteral("g"))),
                 (QStringList{"one, edited", "two"}));
        QVERIFY(a.peer
                    ->api("POST", QStringLiteral("action=reactions"),
                          {{QStringLiteral("message_id"), first},
                           {QStringLiteral("reaction"), QStringLiteral("👍")}},
                          alice.token)
                    .success());
        const QJsonArray withReaction = b->messages(bob, QStringLiteral("g"));
        QCOMPARE(withReaction.size(), 2);
        QCOMPARE(withReaction[0].toObject().value(QStringLiteral("reactions")).toArray().size(), 1);

        // An author's new nick reaches B's pages too.
        QVERIFY(a.peer
                    ->api("PUT", QStringLiteral("action=profile"),
                          {{QStringLiteral("nick"), QStringLiteral("Алиса Новая")}}, alice.token)
                    .success());
        const QJsonArray renamed = b->messages(bob, QStringLiteral("g"));
        QCOMPARE(renamed.size(), 2);
        QCOMPARE(renamed[0].toObject().value(QStringLiteral("nick")).toString(),
                 QStringLiteral("Алиса Новая"));
    }

    void aKeptPageCostsOneStatement()
    {
        // Polls are most of the load: a kept page is answered after one statement, on a
        // shared store too (the session and the membership read together).
        ServerFixture f;
        QVERIFY2(f.started, qPrintable(f.startError));
        const Account alice = f.account(QStringLiteral("alice"));
        const Account bob = f.account(QStringLiteral("bob"));
        QVERIFY(f.createGroup(alice, QStringLiteral("g")).success());
        QVERIFY(f.say(alice, QStringLiteral("g"), QStringLiteral("one")) > 0);
        QCOMPARE(contents(f.messages(alice, QStringLiteral("g"))), QStringList{"one"});
        const auto &db = f.server->database();
        const qint64 before = db.statementsRun();
        QCOMPARE(contents(f.messages(alice, QStringLiteral("g"))), QStringList{"one"});
        QCOMPARE(db.statementsRun() - before, 1);

        // The same one statement still refuses what it must: a stranger to the room, a case
        // of the code that names no room, a token that names no session.
        const QString poll = QStringLiteral("action=messages&code=%1&limit=50&offset=0");
        QCOMPARE(f.peer->api("GET", poll.arg(QStringLiteral("g")), {}, bob.token).status, 403);
        QCOMPARE(f.peer->api("GET", poll.arg(QStringLiteral("nowhere")), {}, alice.token).status,
                 403);
        QCOMPARE(f.peer->api("GET", poll.arg(QStringLiteral("g")), {}, QByteArray(64, 'a')).status,
                 401);
        QVERIFY(f.join(bob, QStringLiteral("g")).success());
        QCOMPARE(contents(f.messages(bob, QStringLiteral("g"))), QStringList{"one"});
        QVERIFY(f.peer->api("DELETE", QStringLiteral("action=rooms&code=g"), {}, bob.token)
                    .success());
        QCOMPARE(f.peer->api("GET", poll.arg(QStringLiteral("g")), {}, bob.token).status, 403);
        QVERIFY(f.peer->api("DELETE", QStringLiteral("action=auth"), {}, alice.token).success());
        QCOMPARE(f.peer->api("GET", poll.arg(QStringLiteral("g")), {}, alice.token).status, 401);
    }

    void signingOutOnOneInstanceEndsTheTokenOnAll()
    {
        if (needsPostgres()) {
            QSKIP("two instances share only a PostgreSQL store: runs in the postgresql variant");
        }
        ServerFixture a;
        QVERIFY2(a.started, qPrintable(a.startError));
        const auto b = twinOf(a);
        QVERIFY2(b->started, qPrintable(b->startError));
        const Account alice = a.account(QStringLiteral("alice"));
        // B resolves the token once (an instance alone would remember it)...
        QVERIFY(b->peer->api("GET", QStringLiteral("action=rooms"), {}, alice.token).success());
        QVERIFY(a.peer->api("DELETE", QStringLiteral("action=auth"), {}, alice.token).success());
        // ...and refuses it once A ended the session.
        QCOMPARE(b->peer->api("GET", QStringLiteral("action=rooms"), {}, alice.token).status, 401);
    }

    void failedSignInsCountOnEveryInstance()
    {
        if (needsPostgres()) {
            QSKIP("two instances share only a PostgreSQL store: runs in the postgresql variant");
        }
        ServerFixture a;
        QVERIFY2(a.started, qPrintable(a.startError));
        const auto b = twinOf(a);
        QVERIFY2(b->started, qPrintable(b->startError));
        a.registerUser(QStringLiteral("alice"), QStringLiteral("Алиса"),
                       QStringLiteral("secret-1"));
        const int free = zelto::server::ServerOptions{}.loginFailuresBeforeDelay;
        // The guesser alternates between the instances, as a balancer would send it.
        for (int i = 0; i < free; ++i) {
            ServerFixture &to = i % 2 == 0 ? a : *b;
            QCOMPARE(to.login(QStringLiteral("alice"), QStringLiteral("guess")).status, 401);
        }
        const Reply slowed = b->login(QStringLiteral("alice"), QStringLiteral("guess"));
        QCOMPARE(slowed.status, 429);
        QCOMPARE(a.login(QStringLiteral("alice"), QStringLiteral("secret-1")).status, 429);
    }
};

QTEST_GUILESS_MAIN(TestSharedStore)
#include "tst_shared_store.moc"
