// The real server under the floods an outsider can send without an account: requests
// pipelined and pings sent without ever reading the answers, connections from one address
// trickling bodies a byte at a time under a low descriptor limit. Memory is read from /proc;
// addresses are told apart by connecting from different loopback addresses.

#include "support/raw_tls_client.h"
#include "support/server_process.h"

#include <QElapsedTimer>
#include <QtTest>

#include <memory>

using zelto::test::RawTlsClient;
using zelto::test::residentKb;
using zelto::test::ServerProcess;

namespace {

const QHostAddress Attacker(QStringLiteral("127.0.0.2"));
const QHostAddress Newcomer(QStringLiteral("127.0.0.3"));

const QByteArray Probe = "GET /zelto/api/v2.php HTTP/1.1\r\nHost: x\r\n\r\n";

ServerProcess::Options withArguments(const QStringList &arguments, int descriptorLimit = 0)
{
    ServerProcess::Options options;
    options.extraArguments = QStringList{QStringLiteral("--no-request-log")} + arguments;
    options.descriptorLimit = descriptorLimit;
    return options;
}

// One plain request on a fresh connection from `from`; true when it was answered with 200.
bool answered(quint16 port, const QHostAddress &from, int timeoutMs = 3'000)
{
    RawTlsClient client(port, from, timeoutMs);
    if (!client.isConnected() || client.write(Probe) != Probe.size()) {
        return false;
    }
    return client.readUntil(
               [](const QByteArray &r) { return r.contains("\r\n\r\n") && r.contains("}"); },
               timeoutMs) &&
           client.received().startsWith("HTTP/1.1 200");
}

} // namespace

class TestServerLimits : public QObject
{
    Q_OBJECT

private slots:
    // Requests are read only as fast as their answers are taken: a peer that never reads gets
    // stuck in TCP flow control, and the server's memory stays where it was.
    void unreadAnswersDoNotPileUp_data()
    {
        QTest::addColumn<QByteArray>("setup");
        QTest::addColumn<QByteArray>("unit");
        QTest::addColumn<qint64>("floodBytes");

        QTest::newRow("pipelined requests") << QByteArray() << Probe << qint64(4) * 1024 * 1024;
        const QByteArray upgrade =
            "GET /zelto/ws HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
        QTest::newRow("websocket pings")
            << upgrade << RawTlsClient::wsFrame(0x89, QByteArray(125, 'p'))
            << qint64(32) * 1024 * 1024;
    }

    void unreadAnswersDoNotPileUp()
    {
        QFETCH(QByteArray, setup);
        QFETCH(QByteArray, unit);
        QFETCH(qint64, floodBytes);
        ServerProcess server(withArguments({QStringLiteral("--ws-auth-timeout-ms"),
                                            QStringLiteral("600000")}));
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        QVERIFY(answered(server.port(), Newcomer));
        const qint64 before = residentKb(server.pid());
        QVERIFY(before > 0);

        RawTlsClient flooder(server.port(), Attacker);
        QVERIFY(flooder.isConnected());
        if (!setup.isEmpty()) {
            QCOMPARE(flooder.write(setup), setup.size());
            QVERIFY(flooder.readUntil([](const QByteArray &r) { return r.contains("\r\n\r\n"); }));
            QVERIFY(flooder.received().startsWith("HTTP/1.1 101"));
        }
        const QByteArray block = unit.repeated(qMax<qsizetype>(1, 256 * 1024 / unit.size()));
        qint64 sent = 0;
        QElapsedTimer clock;
        clock.start();
        // The flood ends when it is all sent or when the server has stopped taking it.
        while (sent < floodBytes && clock.elapsed() < 8'000) {
            const qint64 n = flooder.write(block, 1'000);
            sent += n;
            if (n < block.size()) {
                break;
            }
        }
        // The server works through whatever it took in: its peak over the next seconds.
        qint64 after = 0;
        for (int i = 0; i < 30; ++i) {
            after = qMax(after, residentKb(server.pid()));
            QTest::qWait(100);
        }
        qInfo("%s: sent %lld KB, server RSS %lld KB -> %lld KB", QTest::currentDataTag(),
              sent / 1024, before, after);
        QVERIFY2(after - before < 24 * 1024,
                 qPrintable(QStringLiteral("RSS grew by %1 KB").arg(after - before)));
        // And the server still serves everybody else.
        QVERIFY(answered(server.port(), Newcomer));
    }

    // Under a descriptor limit, one address cannot hold every connection: past its share it
    // is turned away and a newcomer from elsewhere is still served at once.
    void oneAddressCannotTakeEveryConnection()
    {
        ServerProcess server(withArguments({QStringLiteral("--max-connections-per-address"),
                                            QStringLiteral("8")},
                                           64));
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        std::vector<std::unique_ptr<RawTlsClient>> attackers;
        int accepted = 0;
        for (int i = 0; i < 70; ++i) {
            auto c = std::make_unique<RawTlsClient>(server.port(), Attacker, 300);
            if (c->isConnected() &&
                c->write("POST /zelto/api/v2.php?action=auth&sub=login HTTP/1.1\r\nHost: x\r\n"
                         "Content-Length: 100000\r\n\r\n{") > 0) {
                ++accepted;
            }
            attackers.push_back(std::move(c));
        }
        // Those kept are still open (the server does not simply drop everybody).
        QTest::qWait(200);
        int open = 0;
        for (auto &c : attackers) {
            c->readAvailable();
            open += c->isConnected() && !c->isClosed() ? 1 : 0;
        }
        qInfo("attacker connections: %d accepted, %d still open", accepted, open);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(answered(server.port(), Newcomer));
        QVERIFY(clock.elapsed() < 2'000);
        QVERIFY(open <= 8);
        QVERIFY(open >= 1);
    }

    // An attacker spread over a few addresses stays under the per-address cap on each and
    // fills the server: a newcomer from an address holding fewer takes the place of one of
    // the heaviest address's connections, while the attacker reopening is still turned away
    // and neither a user's only connection nor a newcomer's is taken for it.
    void aFreshAddressGetsInWhileAttackersHoldSeveralEach()
    {
        // 64 descriptors: room for 32 connections; bodies may take their time here.
        ServerProcess server(
            withArguments({QStringLiteral("--body-grace-ms"), QStringLiteral("60000")}, 64));
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        const QByteArray login = R"({"login":"nobody","password":"guess-1"})";
        const QByteArray slowHead =
            "POST /zelto/api/v2.php?action=auth&sub=login HTTP/1.1\r\nHost: x\r\n"
            "Content-Type: application/json\r\nContent-Length: " +
            QByteArray::number(login.size()) + "\r\n\r\n";
        // A real user with one slow upload in progress.
        RawTlsClient user(server.port(), QHostAddress(QStringLiteral("127.0.0.20")));
        QVERIFY(user.isConnected());
        QVERIFY(user.write(slowHead + login.left(1)) > 0);

        const auto attackerAddress = [](int i) {
            return QHostAddress(QStringLiteral("127.0.0.%1").arg(2 + i % 4));
        };
        std::vector<std::unique_ptr<RawTlsClient>> attackers;
        const auto attack = [&](int i) {
            auto c = std::make_unique<RawTlsClient>(server.port(), attackerAddress(i), 500);
            if (!c->isConnected() || c->write(slowHead + "{") <= 0) {
                return false;
            }
            c->readUntil([](const QByteArray &) { return false; }, 50);
            if (c->isClosed()) {
                return false;
            }
            attackers.push_back(std::move(c));
            return true;
        };
        int accepted = 0;
        for (int i = 0; i < 40; ++i) {
            accepted += attack(i) ? 1 : 0;
        }
        QCOMPARE(accepted, 31); // 8, 8, 8 and 7 over four addresses, beside the user's

        // Newcomers from four fresh addresses are answered, and keep their connections.
        std::vector<std::unique_ptr<RawTlsClient>> newcomers;
        for (int i = 0; i < 4; ++i) {
            auto c = std::make_unique<RawTlsClient>(
                server.port(), QHostAddress(QStringLiteral("127.0.0.%1").arg(10 + i)), 1'000);
            QVERIFY2(c->isConnected() && c->write(Probe) == Probe.size(),
                     qPrintable(QStringLiteral("newcomer %1 turned away").arg(i)));
            QVERIFY(c->readUntil([](const QByteArray &r) { return r.contains("}"); }));
            QVERIFY(c->received().startsWith("HTTP/1.1 200"));
            c->clearReceived();
            newcomers.push_back(std::move(c));
        }
        // Each took one attacker connection, from the heaviest addresses.
        QTest::qWait(100);
        int dropped = 0;
        for (auto &c : attackers) {
            c->readAvailable();
            dropped += c->isClosed() ? 1 : 0;
        }
        QCOMPARE(dropped, 4);

        // The attacker reopening from each of its addresses is turned away: nobody holds more
        // than one above it, and the newcomers' idle connections are not its to take.
        for (int i = 0; i < 4; ++i) {
            QVERIFY(!attack(i));
        }
        for (auto &c : newcomers) {
            QCOMPARE(c->write(Probe), Probe.size());
            QVERIFY(c->readUntil([](const QByteArray &r) { return r.contains("}"); }));
            QVERIFY(c->received().startsWith("HTTP/1.1 200"));
        }
        // The user's upload was left alone and completes.
        QVERIFY(!user.isClosed());
        QCOMPARE(user.write(login.mid(1)), login.size() - 1);
        QVERIFY(user.readUntil([](const QByteArray &r) { return r.contains("}"); }));
        QVERIFY2(user.received().startsWith("HTTP/1.1 401"), user.received().left(40).constData());
    }

    // A trusted proxy speaks for many clients: its connections are not an address's share to
    // take, and its newcomer gets in like one from an address holding nothing.
    void aTrustedProxyIsNoAddressToTakeFrom()
    {
        const QHostAddress proxy(QStringLiteral("127.0.0.5"));
        ServerProcess server(withArguments({QStringLiteral("--body-grace-ms"),
                                            QStringLiteral("60000"),
                                            QStringLiteral("--trusted-proxy"), proxy.toString()},
                                           64));
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        const QByteArray slow = "POST /zelto/api/v2.php?action=auth&sub=login HTTP/1.1\r\n"
                                "Host: x\r\nContent-Length: 100000\r\n\r\n{";
        const auto open = [&](const QHostAddress &from, int n) {
            std::vector<std::unique_ptr<RawTlsClient>> out;
            for (int i = 0; i < n; ++i) {
                auto c = std::make_unique<RawTlsClient>(server.port(), from, 500);
                if (c->isConnected() && c->write(slow) > 0) {
                    out.push_back(std::move(c));
                }
            }
            return out;
        };
        const auto stillOpen = [](std::vector<std::unique_ptr<RawTlsClient>> &clients) {
            int n = 0;
            for (auto &c : clients) {
                c->readAvailable();
                n += c->isClosed() ? 0 : 1;
            }
            return n;
        };
        auto proxied = open(proxy, 20);
        auto attackers = open(Attacker, 12); // 32: the server is full
        QCOMPARE(int(proxied.size()), 20);
        QCOMPARE(int(attackers.size()), 12);
        // A newcomer, then one more through the proxy, each kept open: both get in.
        std::vector<std::unique_ptr<RawTlsClient>> newcomers;
        for (const QHostAddress &from : {Newcomer, proxy}) {
            auto c = std::make_unique<RawTlsClient>(server.port(), from, 1'000);
            QVERIFY2(c->isConnected() && c->write(Probe) == Probe.size(),
                     qPrintable(from.toString() + QStringLiteral(" turned away")));
            QVERIFY(c->readUntil([](const QByteArray &r) { return r.contains("}"); }));
            QVERIFY(c->received().startsWith("HTTP/1.1 200"));
            newcomers.push_back(std::move(c));
        }
        QTest::qWait(100);
        // Both places came from the attacker's address, none from the proxy's.
        QCOMPARE(stillOpen(proxied), 20);
        QCOMPARE(stillOpen(attackers), 10);
    }

    // A body trickled a byte at a time, never quite stalling, is dropped once it falls behind
    // the minimum average rate.
    void tricklingBodyIsDropped()
    {
        ServerProcess server(withArguments({QStringLiteral("--body-grace-ms"),
                                            QStringLiteral("300"), QStringLiteral("--body-min-rate"),
                                            QStringLiteral("1000")}));
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        RawTlsClient slow(server.port(), Attacker);
        QVERIFY(slow.isConnected());
        QVERIFY(slow.write("POST /zelto/api/v2.php?action=auth&sub=login HTTP/1.1\r\nHost: x\r\n"
                           "Content-Length: 100000\r\n\r\n") > 0);
        QElapsedTimer clock;
        clock.start();
        while (!slow.isClosed() && clock.elapsed() < 6'000) {
            slow.write("x", 200);
            slow.readUntil([](const QByteArray &) { return false; }, 100);
        }
        qInfo("trickling body survived %lld ms", clock.elapsed());
        QVERIFY(slow.isClosed());
        QVERIFY(clock.elapsed() < 3'000);
    }
};

QTEST_GUILESS_MAIN(TestServerLimits)
#include "tst_server_limits.moc"
