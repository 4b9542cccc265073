// Acknowledged writes survive a crash: messages, edits, reactions, rooms and accounts written
// with a "success" answer are all there after the server is killed with SIGKILL and started
// again on the same data folder, also when the kill cuts a burst of writes short.

// ZELTO_STORAGE_TEST: runs on SQLite and, as <name>:postgresql, on PostgreSQL.

#include "server/server_test_kit.h"
#include "support/server_process.h"

#include "support/wait_until.h"

#include <QNetworkReply>
#include <QSet>
#include <QtTest>

#include <csignal>

using zelto::server::testkit::Peer;
using zelto::server::testkit::Reply;
using zelto::test::ServerProcess;

namespace {

// Registers and signs in an account and creates a group room with it; its token, or nothing
// when a step failed.
QByteArray signUpWithGroup(Peer &peer, const QJsonObject &credentials, const QString &code)
{
    // A failure at any step returns an empty token, so the caller needs only to check for
    // emptiness.
    if (!peer.api("POST", QStringLiteral("action=auth&sub=register"), credentials).success()) {
        return {};
    }
    const QByteArray token = peer.api("POST", QStringLiteral("action=auth&sub=login"), credentials)
                                 .data()
                                 .value(QStringLiteral("token"))
                                 .toString()
                                 .toLatin1();
    // Creates a group room with the given code; the token is returned only when this step succeeds
    // too.
    if (token.isEmpty() || !peer.api("POST", QStringLiteral("action=rooms"),
                                      {{QStringLiteral("type"), QStringLiteral("group")},
                                       {QStringLiteral("code"), code}},
                                      token)
                                 .success()) {
        return {};
    }
    return token;
}

} // namespace

// Each slot writes through the API, kills the server with SIGKILL, starts it again on the same
// data folder and reads everything back.
class TestServerDurability : public QObject
{
    Q_OBJECT

private slots:
    // Writes 40 messages, edits the first, reacts to the last, each acknowledged, then kills the
    // server and checks all of them after the restart.
    void acknowledgedWritesSurviveKill9()
    {
        ServerProcess server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        auto peer = std::make_unique<Peer>(server.host(), server.caFile());
        const QJsonObject credentials{{QStringLiteral("login"), QStringLiteral("alice")},
                                      {QStringLiteral("password"), QStringLiteral("secret-1")},
                                      {QStringLiteral("nick"), QStringLiteral("Алиса")}};
        const QByteArray token = signUpWithGroup(*peer, credentials, QStringLiteral("g"));
        QVERIFY2(!token.isEmpty(), "registering, signing in or creating the room failed");

        QList<qint64> acknowledged;
        for (int i = 0; i < 40; ++i) {
            const Reply sent =
                peer->api("POST", QStringLiteral("action=messages"),
                          {{QStringLiteral("code"), QStringLiteral("g")},
                           {QStringLiteral("type"), QStringLiteral("text")},
                           {QStringLiteral("content"), QStringLiteral("сообщение %1").arg(i)}},
                          token);
            QVERIFY(sent.success());
            // Message ids are kept in send order, so the list after the restart is compared
            // position by position.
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

        // A crash exit and the missing stopped line show that no clean shutdown ran.
        server.kill();
        QCOMPARE(server.exitStatus(), QProcess::CrashExit);
        QVERIFY(!server.output().contains(QStringLiteral("zelto-server stopped")));

        QVERIFY2(server.start(), qPrintable(server.errorString()));
        // A new Peer is made for the restarted process, and the token from before the kill is
        // reused unchanged.
        peer = std::make_unique<Peer>(server.host(), server.caFile());
        // The session itself was an acknowledged write too.
        const QJsonArray messages =
            peer->api("GET", QStringLiteral("action=messages&code=g&limit=50&offset=0"), {}, token)
                .data()
                .value(QStringLiteral("messages"))
                .toArray();
        // The count, the ids and their order must match, with the first message edited and the
        // last keeping its text and its one reaction.
        QCOMPARE(messages.size(), acknowledged.size());
        for (int i = 0; i < messages.size(); ++i) {
            QCOMPARE(messages[i]["id"].toInteger(), acknowledged[i]);
        }
        QCOMPARE(messages.first()["content"].toString(), QStringLiteral("исправлено"));
        QCOMPARE(messages.last()["content"].toString(), QStringLiteral("сообщение 39"));
        QCOMPARE(messages.last()["reactions"].toArray().size(), 1);
        QVERIFY(server.stop());
    }

    // Killed while writes are still in flight: every write answered with success before the
    // kill is there after the restart; the ones cut off may or may not be, but nothing beyond
    // what was sent appears.
    void acknowledgedWritesSurviveKill9MidBurst()
    {
        ServerProcess server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        auto peer = std::make_unique<Peer>(server.host(), server.caFile());
        const QJsonObject credentials{{QStringLiteral("login"), QStringLiteral("bob")},
                                      {QStringLiteral("password"), QStringLiteral("secret-2")},
                                      {QStringLiteral("nick"), QStringLiteral("Боб")}};
        const QByteArray token = signUpWithGroup(*peer, credentials, QStringLiteral("b"));
        QVERIFY2(!token.isEmpty(), "registering, signing in or creating the room failed");

        // Every write is sent at once (the client keeps several connections busy); the server
        // is killed as soon as a third of them has been answered.
        constexpr int Sent = 90;
        // With 90 writes the kill comes at the 30th acknowledgement.
        constexpr int KillAfter = Sent / 3;
        QSet<qint64> acknowledged;
        int finished = 0;
        bool killed = false;
        // All 90 requests are started before any answer is awaited, and each reply is handled as
        // it finishes.
        for (int i = 0; i < Sent; ++i) {
            QNetworkRequest request(
                peer->url(QStringLiteral("/zelto/api/v2.php?action=messages")));
            request.setSslConfiguration(peer->ssl());
            request.setRawHeader("Content-Type", "application/json");
            request.setRawHeader("Authorization", "Bearer " + token);
            const QByteArray body = QJsonDocument(QJsonObject{
                                                      {QStringLiteral("code"), QStringLiteral("b")},
                                                      {QStringLiteral("type"), QStringLiteral("text")},
                                                      {QStringLiteral("content"), QStringLiteral("залп %1").arg(i)}})
                                        .toJson(QJsonDocument::Compact);
            QNetworkReply *reply = peer->http().post(request, body);
            connect(reply, &QNetworkReply::finished, this, [&, reply] {
                // finished counts every reply, whether it was answered or cut off by the kill;
                // only success answers add their message_id.
                ++finished;
                const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
                if (answer.value(QStringLiteral("success")) == QJsonValue(true)) {
                    acknowledged.insert(answer.value(QStringLiteral("data"))
                                            .toObject()
                                            .value(QStringLiteral("message_id"))
                                            .toInteger());
                }
                reply->deleteLater();
                // The kill is sent once, from inside a reply handler, when the 30th
                // acknowledgement arrives; replies still in flight then may succeed or fail.
                if (!killed && acknowledged.size() >= KillAfter) {
                    killed = true;
                    ::kill(pid_t(server.pid()), SIGKILL);
                }
            });
        }
        QVERIFY(zelto::test::waitUntil([&] { return finished == Sent; }, 30'000));
        QVERIFY(killed);
        server.kill(); // reaps the process killed above
        QCOMPARE(server.exitStatus(), QProcess::CrashExit);
        // When all 90 had been answered before the kill took effect, nothing was cut short, so the
        // slot fails rather than passing without testing that case.
        QVERIFY2(acknowledged.size() < Sent, "the kill came after every write was answered");

        QVERIFY2(server.start(), qPrintable(server.errorString()));
        peer = std::make_unique<Peer>(server.host(), server.caFile());
        const Reply listed =
            peer->api("GET", QStringLiteral("action=messages&code=b&limit=100&offset=0"), {}, token);
        QVERIFY2(listed.success(), listed.body.constData());
        const QJsonArray messages = listed.data().value(QStringLiteral("messages")).toArray();
        QSet<qint64> stored;
        for (const QJsonValue &m : messages) {
            stored.insert(m["id"].toInteger());
        }
        // Writes cut off before their answer may or may not be stored, but there can never be more
        // than were sent, and every acknowledged id must be there.
        QVERIFY(stored.size() >= acknowledged.size() && stored.size() <= Sent);
        for (const qint64 id : acknowledged) {
            QVERIFY2(stored.contains(id), qPrintable(QStringLiteral("message %1 lost").arg(id)));
        }
        QVERIFY(server.stop());
    }
};

QTEST_GUILESS_MAIN(TestServerDurability)
#include "tst_server_durability.moc"
