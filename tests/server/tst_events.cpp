// WebSocket events: the bare probe handshake, the auth message tied to the handshake's bearer
// token, rooms_changed reaching exactly the sockets of the users concerned, and presence.

#include "server_test_kit.h"

#include <QtTest>

using namespace zelto::server::testkit;

namespace {

// Tests the server's WebSocket event channel through ServerFixture and WsClient sockets. A socket
// connects with an optional bearer token and must then send an auth message naming the id of that
// token's user. Otherwise it gets an error frame and is closed, and a socket that sends nothing is
// closed once webSocketAuthTimeout passes. An authenticated socket makes its user online, and
// changes made through the HTTP API push rooms_changed frames to it. Before each change, settle
// clears the recorded frames, and the tests then count frames per client; signing out closes only
// the sockets of that session.
const QString RoomsChanged = QStringLiteral("rooms_changed");

// Lets frames in flight arrive, then forgets what every client saw so far.
void settle(const QList<WsClient *> &clients)
{
    // The wait lets frames from earlier steps arrive before they are cleared, so they are not
    // counted as results of the next step.
    QTest::qWait(100);
    for (WsClient *client : clients) {
        client->frames.clear();
    }
}

} // namespace

class TestEvents : public QObject
{
    Q_OBJECT

private slots:
    void bareHandshakeSucceedsAndIsClosedWithoutAuth()
    {
        ServerFixture f([](zelto::server::ServerOptions &o) {
            // A 300 ms timeout keeps the test short. The probe never authenticates, so it is
            // closed with the policy-violation code, and the socket count returns to zero.
            o.webSocketAuthTimeout = std::chrono::milliseconds(300);
        });
        WsClient probe(*f.peer);
        QVERIFY(probe.waitConnected());
        // The probe is counted as soon as it connects, before any authentication.
        QCOMPARE(f.server->events().socketCount(), 1);
        QVERIFY(waitUntil([&] { return probe.closed; }, 5000));
        QCOMPARE(probe.socket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
        QVERIFY(waitUntil([&] { return f.server->events().socketCount() == 0; }, 2000));
    }

    void authAccepted()
    {
        ServerFixture f([](zelto::server::ServerOptions &o) {
            o.webSocketAuthTimeout = std::chrono::milliseconds(300);
        });
        const Account alice = f.account(QStringLiteral("alice"));
        WsClient ws(*f.peer, alice.token);
        QVERIFY(ws.authenticate(alice.id));
        QVERIFY(f.server->events().isOnline(alice.id));
        // An authenticated socket outlives the time allowed for authentication.
        QTest::qWait(500);
        QVERIFY(!ws.closed);
        // Presence also shows through the HTTP API as status "online".
        QCOMPARE(f.peer->api("GET", QStringLiteral("action=me"), {}, alice.token)
                     .data()
                     .value(QStringLiteral("user"))
                     .toObject()
                     .value(QStringLiteral("status"))
                     .toString(),
                 QStringLiteral("online"));
    }

    void authRefused_data()
    {
        QTest::addColumn<QString>("token"); // "alice", "bob", "garbage" or empty
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("no token") << QString() << QByteArray(R"({"type":"auth","user_id":1})");
        QTest::newRow("another user's token")
            << QStringLiteral("bob") << QByteArray(R"({"type":"auth","user_id":1})");
        QTest::newRow("unknown token")
            << QStringLiteral("garbage") << QByteArray(R"({"type":"auth","user_id":1})");
        QTest::newRow("id as text")
            << QStringLiteral("alice") << QByteArray(R"({"type":"auth","user_id":"1"})");
        QTest::newRow("no id") << QStringLiteral("alice") << QByteArray(R"({"type":"auth"})");
        // Numbers that are no id: out of any integer's range (converting those would be
        // undefined behaviour), fractions, and ids equal to 1 only after rounding.
        QTest::newRow("id 1e300")
            << QStringLiteral("alice") << QByteArray(R"({"type":"auth","user_id":1e300})");
        QTest::newRow("id -1e300")
            << QStringLiteral("alice") << QByteArray(R"({"type":"auth","user_id":-1e300})");
        QTest::newRow("id 2^64 + 1")
            << QStringLiteral("alice")
            << QByteArray(R"({"type":"auth","user_id":18446744073709551617})");
        QTest::newRow("id 1.5") << QStringLiteral("alice")
                                << QByteArray(R"({"type":"auth","user_id":1.5})");
        QTest::newRow("id 1 + 1e-16") << QStringLiteral("alice")
                                      << QByteArray(R"({"type":"auth","user_id":1.0000000000000002})");
    }

    void authRefused()
    {
        QFETCH(QString, token);
        QFETCH(QByteArray, message);
        ServerFixture f;
        const Account alice = f.account(QStringLiteral("alice"));
        const Account bob = f.account(QStringLiteral("bob"));
        // Every message names user_id 1, so that id must belong to alice. Paired with bob's token,
        // it becomes the id of another user.
        QCOMPARE(alice.id, 1);
        // "garbage" repeated eight times makes a token nobody holds. An empty row stays empty, so
        // that socket sends no bearer at all.
        const QByteArray bearer = token == QLatin1String("alice") ? alice.token
                                  : token == QLatin1String("bob") ? bob.token
                                                                  : token.toLatin1().repeated(8);
        WsClient ws(*f.peer, bearer);
        QVERIFY(ws.waitConnected());
        ws.socket.sendTextMessage(QString::fromUtf8(message));
        // A refusal sends an error frame and then closes the socket, with no auth_ok and neither
        // user online.
        QVERIFY(ws.waitFor(QStringLiteral("error")));
        QVERIFY(waitUntil([&] { return ws.closed; }, 5000));
        QCOMPARE(ws.count(QStringLiteral("auth_ok")), 0);
        QVERIFY(!f.server->events().isOnline(alice.id));
        QVERIFY(!f.server->events().isOnline(bob.id));
    }

    void roomsChangedReachesExactlyTheUsersConcerned()
    {
        ServerFixture f;
        const Account alice = f.account(QStringLiteral("alice"));
        const Account bob = f.account(QStringLiteral("bob"));
        const Account carol = f.account(QStringLiteral("carol"));
        WsClient alice1(*f.peer, alice.token), alice2(*f.peer, alice.token);
        WsClient bobWs(*f.peer, bob.token), carolWs(*f.peer, carol.token);
        QVERIFY(alice1.authenticate(alice.id) && alice2.authenticate(alice.id));
        QVERIFY(bobWs.authenticate(bob.id) && carolWs.authenticate(carol.id));
        const QList<WsClient *> all = {&alice1, &alice2, &bobWs, &carolWs};
        // expect waits for the event on each reached client, then 150 ms more for stray frames. It
        // passes only if each reached client got exactly one and every other client none, so
        // duplicates fail too.
        const auto expect = [&](const QList<WsClient *> &reached) {
            for (WsClient *client : reached) {
                if (!client->waitFor(RoomsChanged)) {
                    return false;
                }
            }
            QTest::qWait(150);
            for (WsClient *client : all) {
                if (client->count(RoomsChanged) != (reached.contains(client) ? 1 : 0)) {
                    return false;
                }
            }
            return true;
        };

        settle(all);
        // A new group concerns only its creator, on both of alice's sockets.
        QVERIFY(f.createGroup(alice, QStringLiteral("g")).success());
        QVERIFY(expect({&alice1, &alice2}));

        settle(all);
        // Joining reaches the existing member and the one who joins; bob is in neither group.
        QVERIFY(f.join(carol, QStringLiteral("g")).success());
        QVERIFY(expect({&alice1, &alice2, &carolWs}));

        settle(all);
        // A message changes the room list of every member, the sender included.
        f.say(carol, QStringLiteral("g"), QStringLiteral("привет"));
        QVERIFY(expect({&alice1, &alice2, &carolWs}));

        // Only the reader's unread count changes.
        settle(all);
        QVERIFY(
            f.peer
                ->api("PUT", QStringLiteral("action=messages&mark_read=1&code=g"), {}, alice.token)
                .success());
        QVERIFY(expect({&alice1, &alice2}));

        // Nothing was unread any more: no event.
        settle(all);
        QVERIFY(
            f.peer
                ->api("PUT", QStringLiteral("action=messages&mark_read=1&code=g"), {}, alice.token)
                .success());
        QVERIFY(expect({}));

        settle(all);
        // A new direct room reaches just its two members.
        const QString dm = f.direct(bob, carol);
        QVERIFY(expect({&bobWs, &carolWs}));

        settle(all);
        // When carol leaves the group, both the remaining member and carol herself are told.
        QVERIFY(f.peer->api("DELETE", QStringLiteral("action=rooms&code=g"), {}, carol.token)
                    .success());
        QVERIFY(expect({&alice1, &alice2, &carolWs}));

        settle(all);
        QVERIFY(
            f.peer->api("DELETE", QStringLiteral("action=delete_room&code=") + dm, {}, carol.token)
                .success());
        QVERIFY(expect({&bobWs, &carolWs}));

        // Reactions and edits change no room list.
        const qint64 id = f.say(alice, QStringLiteral("g"), QStringLiteral("x"));
        settle(all);
        f.peer->api(
            "POST", QStringLiteral("action=reactions"),
            {{QStringLiteral("message_id"), id}, {QStringLiteral("reaction"), QStringLiteral("👍")}},
            alice.token);
        QVERIFY(expect({}));
    }

    void presenceFlipsOnFirstConnectAndLastDisconnect()
    {
        ServerFixture f;
        const Account alice = f.account(QStringLiteral("alice"));
        const Account bob = f.account(QStringLiteral("bob"));
        // The direct room puts alice on bob's list, so her presence concerns him.
        f.direct(alice, bob);
        WsClient bobWs(*f.peer, bob.token);
        QVERIFY(bobWs.authenticate(bob.id));
        settle({&bobWs});

        auto first = std::make_unique<WsClient>(*f.peer, alice.token);
        QVERIFY(first->authenticate(alice.id));
        QVERIFY(f.server->events().isOnline(alice.id));
        // The partner's list shows the online dot: it hears about it.
        QVERIFY(bobWs.waitFor(RoomsChanged));
        auto second = std::make_unique<WsClient>(*f.peer, alice.token);
        QVERIFY(second->authenticate(alice.id));
        settle({&bobWs});

        // The clock moves a minute ahead before any socket closes, so last_seen records the moved
        // clock.
        f.advance(60'000);
        // With one of two sockets closed, alice stays online and bob gets no event.
        first->socket.close();
        QTest::qWait(200);
        QVERIFY(f.server->events().isOnline(alice.id));
        QCOMPARE(bobWs.count(RoomsChanged), 0);

        // Closing the last socket makes her offline. Bob hears of it, and the API reports offline
        // with a last_seen time.
        second->socket.close();
        QVERIFY(waitUntil([&] { return !f.server->events().isOnline(alice.id); }, 5000));
        QVERIFY(bobWs.waitFor(RoomsChanged));
        const QJsonObject user = f.peer->api("GET", QStringLiteral("action=me"), {}, alice.token)
                                     .data()
                                     .value(QStringLiteral("user"))
                                     .toObject();
        QCOMPARE(user.value(QStringLiteral("status")).toString(), QStringLiteral("offline"));
        QCOMPARE(user.value(QStringLiteral("last_seen")).toString(),
                 QStringLiteral("2023-11-14T22:14:20Z"));
    }

    void signingOutClosesThatSessionsSockets()
    {
        ServerFixture f;
        const Account alice = f.account(QStringLiteral("alice"));
        // A second login gives the same account a separate session token.
        const QByteArray other = f.login(QStringLiteral("alice"), QStringLiteral("secret-1"))
                                     .data()
                                     .value(QStringLiteral("token"))
                                     .toString()
                                     .toLatin1();
        WsClient signedOut(*f.peer, alice.token), stays(*f.peer, other);
        QVERIFY(signedOut.authenticate(alice.id) && stays.authenticate(alice.id));
        // Signing out the first session closes only the socket opened with its token. The other
        // socket stays open, and alice stays online.
        QVERIFY(f.peer->api("DELETE", QStringLiteral("action=auth"), {}, alice.token).success());
        QVERIFY(waitUntil([&] { return signedOut.closed; }, 5000));
        QTest::qWait(100);
        QVERIFY(!stays.closed);
        QVERIFY(f.server->events().isOnline(alice.id));
    }
};

QTEST_GUILESS_MAIN(TestEvents)
#include "tst_events.moc"
