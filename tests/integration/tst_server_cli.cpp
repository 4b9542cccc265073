// The zelto-server program as an operator meets it: it starts on a free port with its own CA,
// answers the probe, logs one line per request without secrets, seeds the demo, refuses to
// start with a clear message when it cannot, and stops cleanly on SIGTERM.

// ZELTO_STORAGE_TEST: runs on SQLite and, as <name>:postgresql, on PostgreSQL.

#include "server/server_test_kit.h"
#include "support/pg_cluster.h"
#include "support/server_process.h"

#include <QTcpServer>
#include <QtTest>

using zelto::server::testkit::Peer;
using zelto::server::testkit::Reply;
using zelto::test::ServerProcess;

// Each slot runs the real binary, either through ServerProcess or through a plain QProcess, and
// judges it only by its answers, its exit code and its output.
class TestServerCli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Every slot needs the binary, so this stops the run early with a message naming
        // ZELTO_SERVER_BIN when the file does not exist.
        QVERIFY2(QFile::exists(ServerProcess::binary()),
                 "ZELTO_SERVER_BIN must name the built zelto-server");
    }

    void startsAnswersLogsAndStopsCleanly()
    {
        ServerProcess server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        // The generated CA file must exist and lie inside the server's data folder.
        QVERIFY(server.caFile().startsWith(server.dataDir()));
        QVERIFY(QFile::exists(server.caFile()));
        Peer peer(server.host(), server.caFile());
        // A plain GET on the API endpoint serves as the probe.
        QVERIFY(peer.send("GET", QStringLiteral("/zelto/api/v2.php")).success());

        // The certificate also holds for the name localhost.
        Peer byName(QStringLiteral("localhost:%1").arg(server.port()), server.caFile());
        QVERIFY(byName.send("GET", QStringLiteral("/zelto/api/v2.php?action=version")).success());

        const QJsonObject credentials{{QStringLiteral("login"), QStringLiteral("alice")},
                                      {QStringLiteral("password"), QStringLiteral("pass-word-7")},
                                      {QStringLiteral("nick"), QStringLiteral("Алиса")}};
        // Registers, then signs in with the same object; the nick field is sent to login as well.
        QVERIFY(
            peer.api("POST", QStringLiteral("action=auth&sub=register"), credentials).success());
        const QString token = peer.api("POST", QStringLiteral("action=auth&sub=login"), credentials)
                                  .data()
                                  .value(QStringLiteral("token"))
                                  .toString();
        QVERIFY(!token.isEmpty());
        // The token must authorise a rooms listing, which shows that the session works.
        QVERIFY(peer.api("GET", QStringLiteral("action=rooms"), {}, token.toLatin1()).success());
        // The account went to the engine under test, not to a SQLite file beside it.
        QCOMPARE(QFile::exists(server.dataDir() + QStringLiteral("/zelto.sqlite")),
                 !zelto::test::testingOnPostgres());

        QVERIFY(server.stop());
        const QString output = server.output();
        QVERIFY(output.contains(QStringLiteral("✅ zelto-server stopped")));
        // A log line holds the method, the path, only the action item (here without sub), the
        // status and a duration in ms with two decimals.
        QVERIFY(QRegularExpression(
                    QStringLiteral("POST /zelto/api/v2.php action=auth 200 \\d+\\.\\d\\d ms"))
                    .match(output)
                    .hasMatch());
        QVERIFY(output.contains(QStringLiteral("GET /zelto/api/v2.php action=rooms 200")));
        // Neither the session token nor the password may reach the output.
        QVERIFY(!output.contains(token));
        QVERIFY(!output.contains(QStringLiteral("pass-word-7")));

        // A second start reuses the certificate authority the client already trusts.
        const QByteArray ca = [&] {
            QFile f(server.caFile());
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        // The same ServerProcess is started again, and its CA file must hold exactly the same
        // bytes.
        QVERIFY(server.start());
        QFile again(server.caFile());
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), ca);
        QVERIFY(server.stop());
    }

    void seedDemo()
    {
        ServerProcess server(ServerProcess::Options{{QStringLiteral("--seed-demo")}});
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        // The seed prints the demo accounts with their passwords at startup.
        QVERIFY(server.output().contains(QStringLiteral("alice / alice-demo-1")));
        Peer peer(server.host(), server.caFile());
        const Reply login = peer.api("POST", QStringLiteral("action=auth&sub=login"),
                                     {{QStringLiteral("login"), QStringLiteral("bob")},
                                      {QStringLiteral("password"), QStringLiteral("bob-demo-1")}});
        QVERIFY(login.success());
        const QByteArray token = login.data().value(QStringLiteral("token")).toString().toLatin1();
        const QJsonArray rooms = peer.api("GET", QStringLiteral("action=rooms"), {}, token)
                                     .data()
                                     .value(QStringLiteral("rooms"))
                                     .toArray();
        // bob sees 2 rooms, and the zelto-demo room holds 3 messages, the first with 2 reactions.
        QCOMPARE(rooms.size(), 2);
        const QJsonArray messages =
            peer.api("GET", QStringLiteral("action=messages&code=zelto-demo&limit=50&offset=0"), {},
                     token)
                .data()
                .value(QStringLiteral("messages"))
                .toArray();
        QCOMPARE(messages.size(), 3);
        QCOMPARE(messages.first()["reactions"].toArray().size(), 2);
        QVERIFY(messages.first()["content"].toString().contains(QStringLiteral("привет")));
        QVERIFY(server.stop());
        // Seeding again on the same data changes nothing.
        QVERIFY(server.start());
        Peer again(server.host(), server.caFile());
        const QByteArray token2 =
            again
                .api("POST", QStringLiteral("action=auth&sub=login"),
                     {{QStringLiteral("login"), QStringLiteral("bob")},
                      {QStringLiteral("password"), QStringLiteral("bob-demo-1")}})
                .data()
                .value(QStringLiteral("token"))
                .toString()
                .toLatin1();
        QCOMPARE(again.api("GET", QStringLiteral("action=rooms"), {}, token2)
                     .data()["rooms"]
                     .toArray()
                     .size(),
                 2);
    }

    void refusesToStart_data()
    {
        // Each row names one cause, and refusesToStart changes the arguments and the expected
        // message to match it.
        QTest::addColumn<QString>("reason");
        QTest::newRow("port taken") << QStringLiteral("port");
        QTest::newRow("data folder not writable") << QStringLiteral("data");
        QTest::newRow("certificate without key") << QStringLiteral("cert");
        QTest::newRow("data folder in use by another server") << QStringLiteral("busy");
    }

    void refusesToStart()
    {
        QFETCH(QString, reason);
        QTemporaryDir scratch;
        // Holds the first server for the busy row until the slot ends, so it keeps the folder
        // while the second one starts.
        std::unique_ptr<ServerProcess> running;
        QTcpServer occupant;
        QVERIFY(occupant.listen(QHostAddress::LocalHost, 0));
        QStringList args = {QStringLiteral("--listen"),
                            QStringLiteral("127.0.0.1:%1").arg(occupant.serverPort()),
                            QStringLiteral("--data"), scratch.path()};
        // The expectation for the port row. The other rows move the listen address to port 0, so
        // only their own cause can stop the start.
        QString expected =
            QStringLiteral("cannot listen on 127.0.0.1:%1").arg(occupant.serverPort());
        if (reason == QLatin1String("data")) {
            // A folder inside a plain file cannot be made, not even by root.
            QFile blocker(scratch.path() + QStringLiteral("/file"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            // args[1] is the listen address and args[3] is the data folder.
            args[1] = QStringLiteral("127.0.0.1:0");
            // A data path below a regular file, which can never become a folder.
            args[3] = blocker.fileName() + QStringLiteral("/data");
            expected = QStringLiteral("the data folder");
        } else if (reason == QLatin1String("busy")) {
            if (zelto::test::testingOnPostgres()) {
                QSKIP("the data folder's lock guards the SQLite file; instances on PostgreSQL "
                      "share one database by design");
            }
            // A first server takes the scratch folder, and the second one is then pointed at the
            // same folder.
            running = std::make_unique<ServerProcess>(ServerProcess::Options{{}, scratch.path()});
            QVERIFY2(running->start(), qPrintable(running->errorString()));
            args[1] = QStringLiteral("127.0.0.1:0");
            expected = QStringLiteral("database");
        } else if (reason == QLatin1String("cert")) {
            args[1] = QStringLiteral("127.0.0.1:0");
            // --cert without --key; the named file is never created.
            args << QStringLiteral("--cert") << scratch.path() + QStringLiteral("/c.pem");
            expected = QStringLiteral("--cert and --key go together");
        }
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(ServerProcess::binary(), args);
        QVERIFY(process.waitForFinished(20'000));
        const QString output = QString::fromUtf8(process.readAll());
        // Every row must exit with 1 and print the common prefix together with its own part of the
        // message.
        QCOMPARE(process.exitCode(), 1);
        QVERIFY2(output.contains(QStringLiteral("❌ zelto-server cannot start: ")) &&
                     output.contains(expected),
                 qPrintable(output));
    }

    void refusesABadPoolSize_data()
    {
        QTest::addColumn<QString>("size");
        // Values out of the 1 to 64 range, a non-number, and an empty string sent as an empty
        // argument.
        QTest::newRow("none") << QStringLiteral("0");
        QTest::newRow("negative") << QStringLiteral("-3");
        QTest::newRow("too many") << QStringLiteral("65");
        QTest::newRow("not a number") << QStringLiteral("four");
        QTest::newRow("empty") << QString();
    }

    void refusesABadPoolSize()
    {
        QFETCH(QString, size);
        QTemporaryDir scratch;
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(ServerProcess::binary(),
                      {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                       QStringLiteral("--data"), scratch.path(),
                       QStringLiteral("--database-connections"), size});
        QVERIFY(process.waitForFinished(20'000));
        const QString output = QString::fromUtf8(process.readAll());
        // Exit code 2, not the 1 used for the refusals to start.
        QCOMPARE(process.exitCode(), 2);
        QVERIFY2(output.contains(
                     QStringLiteral("--database-connections expects a whole number from 1 to 64")),
                 qPrintable(output));
    }
};

QTEST_GUILESS_MAIN(TestServerCli)
#include "tst_server_cli.moc"
