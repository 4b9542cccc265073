// Sign-in under attack: a guesser cannot lock the owner out, a flood of sign-ins and
// registrations cannot queue up password hashing for everyone, and behind a trusted proxy the
// forwarded address counts (from anyone else it does not). Each address is a real loopback
// address the test connects from.

#include "diary_server_kit.h"
#include "server_test_kit.h"

#include "messenger/sign_in_guard.h"
#include "support/raw_tls_client.h"

#include <QSemaphore>
#include <QThreadPool>
#include <QtTest>

#include <deque>
#include <memory>
#include <random>

using namespace zelto::server::testkit;
using zelto::test::RawTlsClient;

namespace {

QHostAddress loopback(int last)
{
    return QHostAddress(QStringLiteral("127.0.0.%1").arg(last));
}

QByteArray postRequest(const QString &query, const QJsonObject &body,
                       const QByteArray &path = "/zelto/api/v2.php")
{
    const QByteArray bytes = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return "POST " + path + "?" + query.toLatin1() +
           " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(bytes.size()) + "\r\n\r\n" + bytes;
}

// The status of the first complete answer in `bytes`, 0 while there is none.
int statusOf(const QByteArray &bytes)
{
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    if (end < 0) {
        return 0;
    }
    const qsizetype lengthAt = bytes.toLower().indexOf("content-length:");
    const qint64 length =
        bytes.mid(lengthAt + 15, bytes.indexOf("\r\n", lengthAt) - lengthAt - 15).trimmed().toLongLong();
    return bytes.size() >= end + 4 + length ? bytes.mid(9, 3).toInt() : 0;
}

QJsonObject credentials(const QString &login, const QString &password)
{
    return {{QStringLiteral("login"), login},
            {QStringLiteral("password"), password},
            {QStringLiteral("nick"), login}};
}

// A sign-in (or registration) from `from` on a connection of its own; the answer's status.
int signIn(ServerFixture &f, const QHostAddress &from, const QString &login,
           const QString &password, const QString &sub = QStringLiteral("login"))
{
    RawTlsClient client(f.server->port(), from);
    client.write(postRequest(QStringLiteral("action=auth&sub=") + sub, credentials(login, password)));
    client.readUntil([](const QByteArray &r) { return statusOf(r) != 0; });
    return statusOf(client.received());
}

// A diary sign-in from `from` on a connection of its own; the answer's status.
int diarySignIn(ServerFixture &f, const QHostAddress &from, const QString &login,
                const QString &password)
{
    RawTlsClient client(f.server->port(), from);
    client.write(postRequest(QStringLiteral("route=login"), credentials(login, password),
                             "/ombrel/api/school_diary_api.php"));
    client.readUntil([](const QByteArray &r) { return statusOf(r) != 0; });
    return statusOf(client.received());
}

// Holds every thread of the global pool (where passwords are hashed) until released, so that
// the hashes the server starts wait there for the test rather than for the clock.
class PoolHold
{
public:
    PoolHold() : m_threads(QThreadPool::globalInstance()->maxThreadCount())
    {
        for (int i = 0; i < m_threads; ++i) {
            QThreadPool::globalInstance()->start([this] {
                m_started.release();
                m_gate.acquire();
            });
        }
        m_started.acquire(m_threads);
    }
    ~PoolHold() { release(); }
    void release()
    {
        m_gate.release(m_threads - std::exchange(m_released, m_threads));
    }

private:
    int m_threads;
    int m_released = 0;
    QSemaphore m_started;
    QSemaphore m_gate;
};

} // namespace

class TestSignInProtection : public QObject
{
    Q_OBJECT

private slots:
    // The guesser's failures hold back the guesser's address, not the owner's: in the
    // messenger and in the school diary alike.
    void guessingDoesNotLockTheOwnerOut_data()
    {
        QTest::addColumn<bool>("diary");
        QTest::newRow("messenger") << false;
        QTest::newRow("diary") << true;
    }

    void guessingDoesNotLockTheOwnerOut()
    {
        QFETCH(bool, diary);
        DiaryFixture f([](zelto::server::ServerOptions &o) { o.loginFailuresBeforeDelay = 3; });
        if (diary) {
            f.createAccount(QStringLiteral("alice"), QStringLiteral("Алиса Учитель"),
                            QStringLiteral("teacher"));
        } else {
            f.account(QStringLiteral("alice"));
        }
        const auto signIn = [&](ServerFixture &fixture, const QHostAddress &from,
                                const QString &login, const QString &password) {
            return diary ? diarySignIn(fixture, from, login, password)
                         : ::signIn(fixture, from, login, password);
        };
        const QHostAddress guesser = loopback(2), owner = loopback(3), other = loopback(4);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(signIn(f, guesser, QStringLiteral("alice"), QStringLiteral("guess")), 401);
        }
        QCOMPARE(signIn(f, guesser, QStringLiteral("alice"), QStringLiteral("guess")), 429);
        // Not even the right password gets the guesser in during its back-off...
        QCOMPARE(signIn(f, guesser, QStringLiteral("alice"), QStringLiteral("secret-1")), 429);
        // ...while the owner, from an address that has not been failing, is let in.
        QCOMPARE(signIn(f, owner, QStringLiteral("alice"), QStringLiteral("secret-1")), 200);

        // Guessing spread over addresses: while the login is in back-off, each new address
        // gets one try and then waits like the first.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(signIn(f, loopback(10 + i), QStringLiteral("alice"), QStringLiteral("g")),
                     401);
        }
        QCOMPARE(signIn(f, other, QStringLiteral("alice"), QStringLiteral("guess")), 401);
        QCOMPARE(signIn(f, other, QStringLiteral("alice"), QStringLiteral("guess")), 429);
        QCOMPARE(signIn(f, owner, QStringLiteral("alice"), QStringLiteral("secret-1")), 200);
    }

    // Behind a load balancer the address it forwards is the one throttled; a client that
    // sends the header itself, not through a proxy we trust, proves nothing with it.
    void forwardedAddressOnlyFromTrustedProxies_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<int>("ownerStatus");
        QTest::newRow("trusted proxy") << true << 200;
        QTest::newRow("untrusted peer") << false << 429;
    }

    void forwardedAddressOnlyFromTrustedProxies()
    {
        QFETCH(bool, trusted);
        QFETCH(int, ownerStatus);
        ServerFixture f([trusted](zelto::server::ServerOptions &o) {
            o.loginFailuresBeforeDelay = 2;
            if (trusted) {
                o.trustedProxies = {QHostAddress(QStringLiteral("127.0.0.1"))};
            }
        });
        f.account(QStringLiteral("alice"));
        const auto attempt = [&](const QByteArray &forwardedFor, const QString &password) {
            return f.peer
                ->send("POST", QStringLiteral("/zelto/api/v2.php?action=auth&sub=login"),
                       QJsonDocument(credentials(QStringLiteral("alice"), password))
                           .toJson(QJsonDocument::Compact),
                       {}, {{"X-Forwarded-For", forwardedFor}})
                .status;
        };
        // The guesser puts a made-up hop in front of its own; the proxy appends the real one.
        for (int i = 0; i < 3; ++i) {
            attempt("192.0.2.77, 198.51.100.2", QStringLiteral("guess"));
        }
        QCOMPARE(attempt("198.51.100.2", QStringLiteral("guess")), 429);
        QCOMPARE(attempt("198.51.100.3", QStringLiteral("secret-1")), ownerStatus);
    }

    // Hashing is bounded: an address has at most one hash in flight here and the server two;
    // anything past that is answered at once instead of queued.
    // The diary's sign-in shares the same bound.
    void hashingQueueIsBounded_data()
    {
        QTest::addColumn<bool>("diary");
        QTest::newRow("messenger") << false;
        QTest::newRow("diary") << true;
    }

    void hashingQueueIsBounded()
    {
        QFETCH(bool, diary);
        DiaryFixture f([](zelto::server::ServerOptions &o) {
            // Slow enough hashes that the requests below overlap.
            o.passwordOpsLimit = 3;
            o.passwordMemLimit = 32 * 1024 * 1024;
            o.maxPendingHashes = 2;
            o.maxPendingHashesPerAddress = 1;
        });
        f.account(QStringLiteral("alice"));
        const auto flood = [&](const QList<QHostAddress> &from) {
            std::vector<std::unique_ptr<RawTlsClient>> clients;
            for (const QHostAddress &address : from) {
                clients.push_back(std::make_unique<RawTlsClient>(f.server->port(), address));
            }
            // All requests are written before the server reads any of them.
            for (int i = 0; i < int(clients.size()); ++i) {
                const QJsonObject body =
                    credentials(QStringLiteral("user%1").arg(i), QStringLiteral("guess"));
                clients[i]->write(diary ? postRequest(QStringLiteral("route=login"), body,
                                                      "/ombrel/api/school_diary_api.php")
                                        : postRequest(QStringLiteral("action=auth&sub=login"),
                                                      body));
            }
            QMap<int, int> statuses;
            for (auto &c : clients) {
                c->readUntil([](const QByteArray &r) { return statusOf(r) != 0; }, 10'000);
                ++statuses[statusOf(c->received())];
            }
            return statuses;
        };
        // One address: one hash, the rest told to wait.
        const QList<QHostAddress> one(6, loopback(2));
        QCOMPARE(flood(one), (QMap<int, int>{{401, 1}, {429, 5}}));
        // Four addresses: two hashes, the other two told the server is busy.
        QCOMPARE(flood({loopback(2), loopback(3), loopback(4), loopback(5)}),
                 (QMap<int, int>{{401, 2}, {503, 2}}));
        // Nothing was left holding a place.
        if (diary) {
            f.createAccount(QStringLiteral("alice"), QStringLiteral("Алиса"),
                            QStringLiteral("teacher"));
            QCOMPARE(diarySignIn(f, loopback(6), QStringLiteral("alice"),
                                 QStringLiteral("secret-1")),
                     200);
        } else {
            QCOMPARE(signIn(f, loopback(6), QStringLiteral("alice"), QStringLiteral("secret-1")),
                     200);
        }
    }

    // A full queue is shared by address: a caller from an address with nothing pending takes
    // the place of a queued (not running) hash of the address holding the most, whose caller
    // is answered 503 at once; the newcomer is answered in its turn. Registrations share it.
    void aFreshAddressTakesAQueuedPlace_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("messenger sign-ins") << QStringLiteral("login");
        QTest::newRow("diary sign-ins") << QStringLiteral("diary");
        QTest::newRow("registrations") << QStringLiteral("register");
    }

    void aFreshAddressTakesAQueuedPlace()
    {
        QFETCH(QString, kind);
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        const auto restore = qScopeGuard(
            [] { QThreadPool::globalInstance()->setMaxThreadCount(QThread::idealThreadCount()); });
        DiaryFixture f([](zelto::server::ServerOptions &o) {
            o.maxPendingHashes = 2;
            o.maxPendingHashesPerAddress = 2;
        });
        const auto request = [&](int i) {
            const QJsonObject body =
                credentials(QStringLiteral("user%1").arg(i), QStringLiteral("secret-%1").arg(i));
            if (kind == QLatin1String("diary")) {
                return postRequest(QStringLiteral("route=login"), body,
                                   "/ombrel/api/school_diary_api.php");
            }
            return postRequest(QStringLiteral("action=auth&sub=") + kind, body);
        };
        PoolHold hold;
        // The flooding address takes both places: one hash started (held in the pool), one
        // queued behind it.
        std::vector<std::unique_ptr<RawTlsClient>> flood;
        for (int i = 0; i < 2; ++i) {
            flood.push_back(std::make_unique<RawTlsClient>(f.server->port(), loopback(2)));
            QVERIFY(flood.back()->write(request(i)) > 0);
        }
        for (auto &c : flood) {
            c->readUntil([](const QByteArray &) { return false; }, 100);
            QCOMPARE(statusOf(c->received()), 0);
        }
        RawTlsClient fresh(f.server->port(), loopback(3));
        QVERIFY(fresh.write(request(7)) > 0);
        // The queued one of the flood is told at once, while the started one still runs.
        const auto told = [&] {
            for (auto &c : flood) {
                c->readAvailable();
                if (statusOf(c->received()) != 0) {
                    return true;
                }
            }
            return false;
        };
        QVERIFY(waitUntil(told, 5'000));
        QCOMPARE(statusOf(flood[0]->received()) + statusOf(flood[1]->received()), 503);
        fresh.readAvailable();
        QCOMPARE(statusOf(fresh.received()), 0);
        // Then both places are worked through, the newcomer's included.
        hold.release();
        const int expected = kind == QLatin1String("register") ? 200 : 401;
        QVERIFY(fresh.readUntil([](const QByteArray &r) { return statusOf(r) != 0; }));
        QCOMPARE(statusOf(fresh.received()), expected);
        RawTlsClient &started = statusOf(flood[0]->received()) == 0 ? *flood[0] : *flood[1];
        QVERIFY(started.readUntil([](const QByteArray &r) { return statusOf(r) != 0; }));
        QCOMPARE(statusOf(started.received()), expected);
    }

    // The queue under a flood from more addresses than it has places, driven step by step
    // (each step one hash ends): every caller sends again as soon as it has an answer. A
    // newcomer (signing in again a round or two after its last hash) gets a place on every
    // try, never loses it once given, and its hash starts within one queue's worth of hashes;
    // the flooding addresses share what is left evenly; the global and per-address bounds hold
    // throughout.
    void queueIsSharedFairlyUnderAFlood()
    {
        using zelto::server::messenger::SignInGuard;
        constexpr int Places = 16, Running = 2, Addresses = 24, PerAddress = 2;
        SignInGuard guard(SignInGuard::Limits{Places, PerAddress, 30, 3'600'000, Running},
                          [] { return qint64(0); });
        struct Caller
        {
            QHostAddress from;
            std::optional<SignInGuard::Permit> permit;
        };
        std::vector<Caller> flood;
        for (int i = 0; i < Addresses * PerAddress; ++i) {
            flood.push_back({QHostAddress(QStringLiteral("127.0.1.%1").arg(1 + i % Addresses)), {}});
        }
        std::deque<Caller *> running; // in the order their hashes started
        std::map<QString, int> started;
        const auto retry = [&] {
            for (Caller &c : flood) {
                if (c.permit && c.permit->turn().isFinished() && !c.permit->running()) {
                    c.permit.reset(); // its place was taken: answered 503
                }
                if (!c.permit) {
                    if (auto permit = guard.admit(c.from)) {
                        c.permit.emplace(std::move(*permit));
                    }
                }
            }
        };
        const auto step = [&] {
            for (Caller &c : flood) {
                if (c.permit && c.permit->running() &&
                    std::find(running.begin(), running.end(), &c) == running.end()) {
                    running.push_back(&c);
                    ++started[c.from.toString()];
                }
            }
            QVERIFY(!running.empty());
            running.front()->permit.reset(); // its hash is done; it sends again at once
            running.pop_front();
            retry();
            QVERIFY(guard.pendingHashes() <= Places);
            QVERIFY(guard.runningHashes() <= Running);
        };
        retry();
        for (int i = 0; i < 200; ++i) {
            step();
        }
        std::mt19937 random(15);
        int tries = 0, admitted = 0, longestWait = 0;
        const QHostAddress user(QStringLiteral("127.0.0.3"));
        for (int attempt = 0; attempt < 50; ++attempt) {
            // Like a person signing in again a while later: after a round or two of the flood.
            for (int i = Addresses + int(random() % (2 * Addresses)); i > 0; --i) {
                step();
            }
            ++tries;
            std::optional<SignInGuard::Permit> mine = guard.admit(user);
            if (!mine) {
                continue;
            }
            ++admitted;
            int waited = 0;
            while (!mine->running()) {
                QVERIFY2(!mine->turn().isFinished(), "the newcomer's place was taken");
                step();
                ++waited;
            }
            longestWait = qMax(longestWait, waited);
        }
        qInfo("newcomer: %d of %d tries got a place, longest wait %d hashes", admitted, tries,
              longestWait);
        QCOMPARE(admitted, tries);
        QVERIFY(longestWait <= Places);
        // Every flooding address had its share of the hashes.
        QCOMPARE(int(started.size()), Addresses);
        int least = INT_MAX, most = 0;
        for (const auto &[address, n] : started) {
            least = qMin(least, n);
            most = qMax(most, n);
        }
        qInfo("hashes per flooding address: %d to %d", least, most);
        QVERIFY(most - least <= 2);
    }

    void registrationIsLimitedPerAddress()
    {
        ServerFixture f([](zelto::server::ServerOptions &o) {
            o.registrationsPerAddress = 2;
            o.registrationWindow = std::chrono::milliseconds(60'000);
        });
        const auto reg = [&](int address, const QString &login) {
            return signIn(f, loopback(address), login, QStringLiteral("secret-1"),
                          QStringLiteral("register"));
        };
        QCOMPARE(reg(2, QStringLiteral("u1")), 200);
        QCOMPARE(reg(2, QStringLiteral("u2")), 200);
        QCOMPARE(reg(2, QStringLiteral("u3")), 429);
        QCOMPARE(reg(3, QStringLiteral("u3")), 200);
        f.advance(60'001);
        QCOMPARE(reg(2, QStringLiteral("u4")), 200);
    }
};

QTEST_GUILESS_MAIN(TestSignInProtection)
#include "tst_sign_in_protection.moc"
