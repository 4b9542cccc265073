// Acknowledged writes survive a crash: messages, edits, reactions, rooms and accounts written
// with a "success" answer are all there after the server is killed with SIGKILL and started
// again on the same data folder.

// ZELTO_STORAGE_TEST: runs on SQLite and, as <name>:postgresql, on PostgreSQL.

#include "server/server_test_kit.h"
#include "support/server_process.h"

#include <QtTest>

using zelto::server::testkit::Peer;
using zelto::server::testkit::Reply;
using zelto::test::ServerProcess;

class TestServerDurability : public QObject
{
    Q_OBJECT

private slots:
    void acknowledgedWritesSurviveKill9()
    {
        ServerProcess server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        auto peer = std::make_unique<Peer>(server.host(), server.caFile());
        const QJsonObject credentials{{QStringLiteral("login"), QStringLiteral("alice")},
                                      {QStringLiteral("password"), QStringLiteral("secret-1")},
                                      {QStringLiteral("nick"), QStringLiteral("Алиса")}};
        QVERIFY(
            peer->api("POST", QStringLiteral("action=auth&sub=register"), credentials).success());
        const QByteArray token =
            peer->api("POST", QStringLiteral("action=auth&sub=login"), credentials)
                .data()
                .value(QStringLiteral("token"))
                .toString()
                .toLatin1();
        QVERIFY(peer->api("POST", QStringLiteral("action=rooms"),
                          {{QStringLiteral("type"), QStringLiteral("group")},
                           {QStringLiteral("code"), QStringLiteral("g")}},
                          token)
                    .success());

        QList<qint64> acknowledged;
        for (int i = 0; i < 40; ++i) {
            const Reply sent =
                peer->api("POST", QStringLiteral("action=messages"),
                          {{QStringLiteral("code"), QStringLiteral("g")},
                           {QStringLiteral("type"), QStringLiteral("text")},
                           {QStringLiteral("content"), QStringLiteral("сообщение %1").arg(i)}},
                          token);
            QVERIFY(sent.success());
            acknowledged.append(sent.data().value(QStringLiteral("message_id")).toInteger());
        }
        QVERIFY(peer->api("PUT", QStringLiteral("action=messages"),
                          {{QStringLiteral("message_id"), acknowledged.first()},
                           {QStringLiteral("content"), QStringLiteral("исправлено")}},
                          token)
                    .success());
        QVERIFY(peer->api("POST", QStringLiteral("action=reactions"),
                          {{QStringLiteral("message_id"), acknowledged.last()},
                           {QStringLiteral("reaction"), QStringLiteral("🔥")}},
                          token)
                    .success());

        server.kill();
        QCOMPARE(server.exitStatus(), QProcess::CrashExit);
        QVERIFY(!server.output().contains(QStringLiteral("zelto-server stopped")));

        QVERIFY2(server.start(), qPrintable(server.errorString()));
        peer = std::make_unique<Peer>(server.host(), server.caFile());
        // The session itself was an acknowledged write too.
        const QJsonArray messages =
            peer->api("GET", QStringLiteral("action=messages&code=g&limit=50&offset=0"), {}, token)
                .data()
                .value(QStringLiteral("messages"))
                .toArray();
        QCOMPARE(messages.size(), acknowledged.size());
        for (int i = 0; i < messages.size(); ++i) {
            QCOMPARE(messages[i]["id"].toInteger(), acknowledged[i]);
        }
        QCOMPARE(messages.first()["content"].toString(), QStringLiteral("исправлено"));
        QCOMPARE(messages.last()["content"].toString(), QStringLiteral("сообщение 39"));
        QCOMPARE(messages.last()["reactions"].toArray().size(), 1);
        QVERIFY(server.stop());
    }
};

QTEST_GUILESS_MAIN(TestServerDurability)
#include "tst_server_durability.moc"
