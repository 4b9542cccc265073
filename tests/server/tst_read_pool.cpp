// On PostgreSQL the reads every request makes (a poll's session and membership) run on a pool
// of sessions of their own, without blocking the server's one thread: the event loop keeps
// answering while such a read waits on the database, more polls than sessions wait their turn
// and each gets its own answer, a pooled session that the database ended is opened again
// without the poll noticing, and a server that stops with reads in flight leaves nothing
// behind. A test session holds a lock the poll's statement needs, so "the read is waiting" is
// a state the test sets and sees, never a race. On SQLite there is no pool to test; the size
// option is checked on both.

#include "server_test_kit.h"
#include "store/row_pool.h"

#include <QtTest>

#include <libpq-fe.h>

using namespace zelto::server::testkit;
using zelto::server::store::DatabaseAddress;
using zelto::server::store::RowPool;

namespace {

// A session of the test on the server's database, holding a table (sessions unless told
// otherwise) locked inside a transaction: every statement that reads it waits until it ends.
class TableLock
{
public:
    explicit TableLock(const QString &location, const QByteArray &table = "sessions")
        : m_table(table)
    {
        DatabaseAddress address;
        QString error;
        if (!DatabaseAddress::parse(location, &address, &error)) {
            m_error = error;
            return;
        }
        const QByteArray host = address.host.toUtf8(), port = QByteArray::number(address.port),
                         user = address.user.toUtf8(), name = address.name.toUtf8();
        const char *keys[] = {"host", "port", "user", "dbname", "application_name", nullptr};
        const char *values[] = {host.constData(), port.constData(), user.constData(),
                                name.constData(), "zelto-test-lock", nullptr};
        m_conn = PQconnectdbParams(keys, values, 0);
        // Should the server block on the lock (it must not), the database ends this session
        // after a while, so that the test fails instead of hanging.
        if (PQstatus(m_conn) != CONNECTION_OK ||
            !exec("SET idle_in_transaction_session_timeout = '10s'") || !exec("BEGIN") ||
            !exec("LOCK TABLE " + m_table + " IN ACCESS EXCLUSIVE MODE")) {
            m_error = QString::fromUtf8(PQerrorMessage(m_conn));
        }
    }
    ~TableLock() { PQfinish(m_conn); }

    bool held() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    // Statements of other sessions waiting for this one's lock.
    int waiting()
    {
        const QByteArray sql = "SELECT count(*) FROM pg_locks l JOIN pg_class c"
                               " ON c.oid = l.relation WHERE NOT l.granted AND c.relname = '" +
                               m_table + "'";
        PGresult *result = PQexec(m_conn, sql.constData());
        const int n = PQresultStatus(result) == PGRES_TUPLES_OK
                          ? QByteArray(PQgetvalue(result, 0, 0)).toInt()
                          : -1;
        PQclear(result);
        return n;
    }
    bool release() { return exec("ROLLBACK"); }

private:
    bool exec(const QByteArray &sql)
    {
        PGresult *result = PQexec(m_conn, sql.constData());
        const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
        return ok;
    }

    QByteArray m_table; // one of ours, never outside input
    PGconn *m_conn = nullptr;
    QString m_error;
};

QNetworkReply *startPoll(Peer &peer, QNetworkAccessManager &http, const Account &who,
                         const QString &code)
{
    QNetworkRequest request(peer.url(
        QStringLiteral("/zelto/api/v2.php?action=messages&code=%1&limit=50&offset=0").arg(code)));
    request.setSslConfiguration(peer.ssl());
    request.setRawHeader("Authorization", "Bearer " + who.token);
    return http.get(request);
}

QStringList contentsOf(QNetworkReply *reply)
{
    QStringList texts;
    const QJsonArray messages = QJsonDocument::fromJson(reply->readAll())
                                    .object()
                                    .value(QStringLiteral("data"))
                                    .toObject()
                                    .value(QStringLiteral("messages"))
                                    .toArray();
    for (const auto &m : messages) {
        texts << m.toObject().value(QStringLiteral("content")).toString();
    }
    return texts;
}

int statusOf(QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

} // namespace

class TestReadPool : public QObject
{
    Q_OBJECT

    static bool onSqlite() { return !zelto::test::testingOnPostgres(); }

private slots:
    void poolSizeFollowsTheOption()
    {
        ServerFixture f([](zelto::server::ServerOptions &o) { o.databaseConnections = 3; });
        QVERIFY2(f.started, qPrintable(f.startError));
        const RowPool *pool = f.server->database().rowPool();
        if (onSqlite()) {
            // Reads are a function call away: nothing to pool.
            QVERIFY(!pool);
            return;
        }
        QVERIFY(pool);
        QCOMPARE(pool->size(), 3);
        QCOMPARE(pool->backendPids().size(), 3);
    }

    void theLoopAnswersWhileAPooledReadWaits_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("table");
        // The poll's session, membership and revision, read together.
        QTest::newRow("poll") << QStringLiteral("action=messages&code=g&limit=50&offset=0")
                              << QByteArray("sessions");
        // The rooms list after the session: its own statement waits.
        QTest::newRow("rooms list") << QStringLiteral("action=rooms") << QByteArray("memberships");
    }

    void theLoopAnswersWhileAPooledReadWaits()
    {
        if (onSqlite()) {
            QSKIP("the read pool is PostgreSQL's: runs in the postgresql variant");
        }
        QFETCH(QString, query);
        QFETCH(QByteArray, table);
        ServerFixture f;
        QVERIFY2(f.started, qPrintable(f.startError));
        const Account alice = f.account(QStringLiteral("alice"));
        QVERIFY(f.createGroup(alice, QStringLiteral("g")).success());
        QVERIFY(f.say(alice, QStringLiteral("g"), QStringLiteral("one")) > 0);

        TableLock lock(f.databaseLocation(), table);
        QVERIFY2(lock.held(), qPrintable(lock.error()));
        QNetworkAccessManager http;
        QNetworkRequest request(f.peer->url(QStringLiteral("/zelto/api/v2.php?") + query));
        request.setSslConfiguration(f.peer->ssl());
        request.setRawHeader("Authorization", "Bearer " + alice.token);
        QNetworkReply *reply = http.get(request);
        QVERIFY2(waitUntil([&] { return lock.waiting() == 1; }),
                 "the request's statement never came to wait for the lock");
        QCOMPARE(f.server->database().rowPool()->busy(), 1);

        // Meanwhile the server answers others: the health check, and the probe.
        const Reply health = f.peer->send("GET", QStringLiteral("/healthz"));
        QCOMPARE(health.status, 200);
        QCOMPARE(f.peer->api("GET", QStringLiteral("action=version")).status, 200);
        QVERIFY(!reply->isFinished());

        QVERIFY(lock.release());
        QVERIFY(waitUntil([&] { return reply->isFinished(); }));
        QCOMPARE(statusOf(reply), 200);
        const QJsonObject data =
            QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("data")).toObject();
        if (data.contains(QStringLiteral("messages"))) {
            QCOMPARE(contents(data.value(QStringLiteral("messages")).toArray()),
                     QStringList{QStringLiteral("one")});
        } else {
            const QJsonArray rooms = data.value(QStringLiteral("rooms")).toArray();
            QCOMPARE(rooms.size(), 1);
            QCOMPARE(rooms.first().toObject().value(QStringLiteral("code")).toString(),
                     QStringLiteral("g"));
        }
        reply->deleteLater();
    }

    void manyPollsAtOnceEachGetTheirOwnAnswer_data()
    {
        QTest::addColumn<int>("sessions");
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("inFlight");
        // One statement per session: the rest wait in the queue, first come first served.
        QTest::newRow("more polls than sessions") << 2 << 1 << 2;
        // All in one session's pipeline, answered in the order sent.
        QTest::newRow("one pipelined session") << 1 << 8 << 5;
        // Beyond the pipeline's depth, the queue again.
        QTest::newRow("pipelines full") << 2 << 2 << 4;
    }

    void manyPollsAtOnceEachGetTheirOwnAnswer()
    {
        if (onSqlite()) {
            QSKIP("the read pool is PostgreSQL's: runs in the postgresql variant");
        }
        QFETCH(int, sessions);
        QFETCH(int, depth);
        QFETCH(int, inFlight);
        constexpr int Polls = 5;
        ServerFixture f([&](zelto::server::ServerOptions &o) {
            o.databaseConnections = sessions;
            o.databasePipelineDepth = depth;
        });
        QVERIFY2(f.started, qPrintable(f.startError));
        // Each in a room of their own with a text of their own, so that an answer handed to
        // the wrong poll shows.
        QList<Account> users;
        for (int i = 0; i < Polls; ++i) {
            users << f.account(QStringLiteral("user%1").arg(i));
            QVERIFY(f.createGroup(users[i], QStringLiteral("room%1").arg(i)).success());
            QVERIFY(f.say(users[i], QStringLiteral("room%1").arg(i),
                          QStringLiteral("text of %1").arg(i)) > 0);
        }
        TableLock lock(f.databaseLocation());
        QVERIFY2(lock.held(), qPrintable(lock.error()));
        // One client each: a client opens only so many connections to one host at once.
        std::vector<std::unique_ptr<QNetworkAccessManager>> clients;
        QList<QNetworkReply *> polls;
        for (int i = 0; i < Polls; ++i) {
            clients.push_back(std::make_unique<QNetworkAccessManager>());
            polls << startPoll(*f.peer, *clients.back(), users[i], QStringLiteral("room%1").arg(i));
        }
        const RowPool *pool = f.server->database().rowPool();
        QVERIFY2(waitUntil([&] {
                     return pool->inFlight() == inFlight && pool->queued() == Polls - inFlight;
                 }),
                 qPrintable(QStringLiteral("in flight %1, queued %2")
                                .arg(pool->inFlight())
                                .arg(pool->queued())));
        QCOMPARE(pool->busy(), sessions);
        // One statement per session waits for the lock; the rest of a pipeline behind it.
        QVERIFY(waitUntil([&] { return lock.waiting() == sessions; }));
        QCOMPARE(f.peer->send("GET", QStringLiteral("/healthz")).status, 200);

        QVERIFY(lock.release());
        QVERIFY(waitUntil([&] {
            return std::all_of(polls.cbegin(), polls.cend(),
                               [](QNetworkReply *r) { return r->isFinished(); });
        }));
        for (int i = 0; i < Polls; ++i) {
            QCOMPARE(statusOf(polls[i]), 200);
            QCOMPARE(contentsOf(polls[i]), QStringList{QStringLiteral("text of %1").arg(i)});
            polls[i]->deleteLater();
        }
        QCOMPARE(pool->inFlight(), 0);
        QCOMPARE(pool->queued(), 0);
    }

    void anEndedPooledSessionIsOpenedAgain_data()
    {
        QTest::addColumn<bool>("noticedFirst");
        // The loop has seen the session end before the next poll: opened again first.
        QTest::newRow("noticed while idle") << true;
        // The poll's statement meets the ended session: run again on a new one.
        QTest::newRow("met by the next poll") << false;
    }

    void anEndedPooledSessionIsOpenedAgain()
    {
        if (onSqlite()) {
            QSKIP("the read pool is PostgreSQL's: runs in the postgresql variant");
        }
        QFETCH(bool, noticedFirst);
        ServerFixture f([](zelto::server::ServerOptions &o) { o.databaseConnections = 1; });
        QVERIFY2(f.started, qPrintable(f.startError));
        const Account alice = f.account(QStringLiteral("alice"));
        QVERIFY(f.createGroup(alice, QStringLiteral("g")).success());
        QVERIFY(f.say(alice, QStringLiteral("g"), QStringLiteral("one")) > 0);
        QCOMPARE(contents(f.messages(alice, QStringLiteral("g"))), QStringList{"one"});
        const RowPool *pool = f.server->database().rowPool();
        const QList<int> before = pool->backendPids();
        QCOMPARE(before.size(), 1);

        QVERIFY(f.endDatabaseSessions(before));
        if (noticedFirst) {
            QVERIFY(waitUntil([&] { return pool->backendPids().isEmpty(); }));
        }
        const QString poll = QStringLiteral("action=messages&code=g&limit=50&offset=0");
        const Reply answer = f.peer->api("GET", poll, {}, alice.token);
        QCOMPARE(answer.status, 200);
        QCOMPARE(contents(answer.data().value(QStringLiteral("messages")).toArray()),
                 QStringList{"one"});
        const QList<int> after = pool->backendPids();
        QCOMPARE(after.size(), 1);
        QVERIFY(after.first() != before.first());
        // Any request's session is read there too.
        QCOMPARE(f.peer->api("GET", QStringLiteral("action=me"), {}, alice.token).status, 200);
    }

    void stoppingWithAReadInFlight()
    {
        if (onSqlite()) {
            QSKIP("the read pool is PostgreSQL's: runs in the postgresql variant");
        }
        ServerFixture f;
        QVERIFY2(f.started, qPrintable(f.startError));
        const Account alice = f.account(QStringLiteral("alice"));
        QVERIFY(f.createGroup(alice, QStringLiteral("g")).success());
        TableLock lock(f.databaseLocation());
        QVERIFY2(lock.held(), qPrintable(lock.error()));
        QNetworkAccessManager http;
        QNetworkReply *poll = startPoll(*f.peer, http, alice, QStringLiteral("g"));
        QNetworkReply *me = nullptr;
        {
            QNetworkRequest request(f.peer->url(QStringLiteral("/zelto/api/v2.php?action=me")));
            request.setSslConfiguration(f.peer->ssl());
            request.setRawHeader("Authorization", "Bearer " + alice.token);
            me = http.get(request);
        }
        QVERIFY(waitUntil([&] { return lock.waiting() == 2; }));

        // The server goes while both reads wait; their answers, when the lock is gone, go
        // to nobody, and nothing of the stopped server is touched.
        f.server->stop();
        QVERIFY(lock.release());
        QVERIFY(waitUntil([&] { return poll->isFinished() && me->isFinished(); }));
        QVERIFY(statusOf(poll) != 200);
        QVERIFY(statusOf(me) != 200);
        f.server.reset();
        QTest::qWait(50);
        poll->deleteLater();
        me->deleteLater();
    }
};

QTEST_GUILESS_MAIN(TestReadPool)
#include "tst_read_pool.moc"
