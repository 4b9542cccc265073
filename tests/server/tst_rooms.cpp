// Rooms over the wire: the caller's list (order, unread counts, direct partner and presence),
// creating group and direct rooms, joining by code, leaving and deleting.

#include "server_test_kit.h"

#include <QtTest>

using namespace zelto::server::testkit;

// Tests the room endpoints end to end. Each slot builds its own ServerFixture, so no test sees
// another's accounts or rooms. Accounts, rooms and messages are made through the fixture's helpers
// (account, createGroup, direct, join, say), and results are read back through rooms, messages and
// raw f.peer->api calls. Refusals are checked by HTTP status and the exact Russian message text.
// f.advance moves the fixture's clock between steps so that "newest activity first" has distinct
// times to sort by.
class TestRooms : public QObject
{
    Q_OBJECT

private slots:
    void listShowsNewestActivityFirstWithUnreadCounts()
    {
        // Rooms are made one second apart, so the expected order comes only from creation time: dm
        // (newest), then second, then first.
        ServerFixture f;
        const Account alice = f.account(QStringLiteral("alice"), QStringLiteral("Алиса"));
        const Account bob = f.account(QStringLiteral("bob"), QStringLiteral("Боб"));
        QVERIFY(f.createGroup(alice, QStringLiteral("first")).success());
        f.advance(1000);
        QVERIFY(f.createGroup(alice, QStringLiteral("second")).success());
        f.advance(1000);
        // direct returns the room's code; the "dm_" prefix is what marks a direct room's code
        // here.
        const QString dm = f.direct(alice, bob);
        QVERIFY(dm.startsWith(QStringLiteral("dm_")));

        QJsonArray rooms = f.rooms(alice);
        QCOMPARE(rooms.size(), 3);
        QCOMPARE(rooms[0].toObject().value(QStringLiteral("code")).toString(), dm);
        QCOMPARE(rooms[1].toObject().value(QStringLiteral("code")).toString(),
                 QStringLiteral("second"));

        // A message moves its room to the top and counts as unread for the others only.
        QVERIFY(f.join(bob, QStringLiteral("first")).success());
        // This pushes the messages in "first" past the DM's creation time, so "first" moves from
        // last to top.
        f.advance(1000);
        f.say(bob, QStringLiteral("first"), QStringLiteral("раз"));
        f.say(bob, QStringLiteral("first"), QStringLiteral("два"));
        // Unread counts skip the reader's own messages. Alice has 2 unread (bob's "раз" and
        // "два"). Bob has 1 unread (alice's "три").
        f.say(alice, QStringLiteral("first"), QStringLiteral("три"));
        rooms = f.rooms(alice);
        QCOMPARE(rooms[0].toObject().value(QStringLiteral("code")).toString(),
                 QStringLiteral("first"));
        QCOMPARE(rooms[0].toObject().value(QStringLiteral("unread_count")).toInt(), 2);
        QCOMPARE(findRoom(f.rooms(bob), QStringLiteral("first"))
                     .value(QStringLiteral("unread_count"))
                     .toInt(),
                 1);

        // mark_read=1 on PUT clears the caller's unread count for that code only; bob's count is
        // not checked after it.
        QVERIFY(f.peer
                    ->api("PUT", QStringLiteral("action=messages&mark_read=1&code=first"), {},
                          alice.token)
                    .success());
        QCOMPARE(findRoom(f.rooms(alice), QStringLiteral("first"))
                     .value(QStringLiteral("unread_count"))
                     .toInt(),
                 0);

        // Reads from the list fetched before mark_read; the direct room's type and partner fields
        // do not depend on read state.
        const QJsonObject direct = findRoom(rooms, dm);
        QCOMPARE(direct.value(QStringLiteral("type")).toString(), QStringLiteral("dm"));
        // Bob has no socket open, so the room is offline and the partner's status is "offline".
        QCOMPARE(direct.value(QStringLiteral("is_online")), QJsonValue(false));
        const QJsonObject partner = direct.value(QStringLiteral("participant")).toObject();
        QCOMPARE(partner.value(QStringLiteral("login")).toString(), QStringLiteral("bob"));
        QCOMPARE(partner.value(QStringLiteral("nick")).toString(), QStringLiteral("Боб"));
        QCOMPARE(partner.value(QStringLiteral("id")).toInteger(), bob.id);
        QCOMPARE(partner.value(QStringLiteral("status")).toString(), QStringLiteral("offline"));
        // Group rooms carry the participant key with a JSON null; an absent key would be undefined
        // and fail isNull.
        QVERIFY(findRoom(rooms, QStringLiteral("second"))
                    .value(QStringLiteral("participant"))
                    .isNull());
    }

    void directRoomIsOnlineWhileThePartnerHasASocket()
    {
        ServerFixture f;
        const Account alice = f.account(QStringLiteral("alice"));
        const Account bob = f.account(QStringLiteral("bob"));
        const QString dm = f.direct(alice, bob);
        {
            // The socket lives only in this block; after authenticate, the server's events()
            // counts bob as online.
            WsClient ws(*f.peer, bob.token);
            QVERIFY(ws.authenticate(bob.id));
            const QJsonObject room = findRoom(f.rooms(alice), dm);
            QCOMPARE(room.value(QStringLiteral("is_online")), QJsonValue(true));
            QCOMPARE(room.value(QStringLiteral("participant"))
                         .toObject()
                         .value(QStringLiteral("status"))
                         .toString(),
                     QStringLiteral("online"));
            ws.socket.close();
            // Closing is asynchronous, so this waits up to 5000 ms for the server to drop bob
            // before the list is checked again.
            QVERIFY(waitUntil([&] { return !f.server->events().isOnline(bob.id); }, 5000));
        }
        QCOMPARE(findRoom(f.rooms(alice), dm).value(QStringLiteral("is_online")),
                 QJsonValue(false));
        // The disconnect leaves bob a last_seen; the exact expected value holds only because this
        // test never advances the fixture clock.
        const QJsonObject me =
            f.peer->api("GET", QStringLiteral("action=me"), {}, bob.token).data();
        QCOMPARE(me.value(QStringLiteral("user"))
                     .toObject()
                     .value(QStringLiteral("last_seen"))
                     .toString(),
                 QStringLiteral("2023-11-14T22:13:20Z"));
    }

    void directRoomIsOnePerPair()
    {
        ServerFixture f;
        const Account alice = f.account(QStringLiteral("alice"));
        const Account bob = f.account(QStringLiteral("bob"));
        const QString first = f.direct(alice, bob);
        // Argument order does not matter: both calls return the first code and create no second
        // room, so bob still has one room.
        QCOMPARE(f.direct(bob, alice), first);
        QCOMPARE(f.direct(alice, bob), first);
        QCOMPARE(f.rooms(bob).size(), 1);
    }

    void createRefusals_data()
    {
        // Each row gives the request body, the expected HTTP status and the server's exact
        // message. "taken" exists before every row runs.
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // "TAKEN" collides with "taken", so code uniqueness ignores case.
        QTest::newRow("taken code, other case")
            << QJsonObject{{QStringLiteral("type"), QStringLiteral("group")},
                           {QStringLiteral("code"), QStringLiteral("TAKEN")}}
            << 409 << "Комната с таким кодом уже существует";
        QTest::newRow("blank code")
            << QJsonObject{{QStringLiteral("type"), QStringLiteral("group")},
                           {QStringLiteral("code"), QStringLiteral("  ")}}
            << 400 << "Введите код комнаты";
        QTest::newRow("code with blank")
            << QJsonObject{{QStringLiteral("type"), QStringLiteral("group")},
                           {QStringLiteral("code"), QStringLiteral("my room")}}
            << 400 << "Код комнаты может содержать только буквы, цифры, ., _ и -";
        // 33 characters, one past the 32 allowed.
        QTest::newRow("code 33") << QJsonObject{{QStringLiteral("type"), QStringLiteral("group")},
                                                {QStringLiteral("code"),
                                                 QString(33, QLatin1Char('c'))}}
                                 << 400 << "Код комнаты не должен быть длиннее 32 символов";
        QTest::newRow("unknown type")
            << QJsonObject{{QStringLiteral("type"), QStringLiteral("channel")},
                           {QStringLiteral("code"), QStringLiteral("x")}}
            << 400 << "Тип комнаты должен быть «group» или «dm»";
        // Numeric text is refused, as is 2.5 in the next row; only a JSON integer passes the type
        // check.
        QTest::newRow("dm id as text")
            << QJsonObject{{QStringLiteral("type"), QStringLiteral("dm")},
                           {QStringLiteral("user_id"), QStringLiteral("2")}}
            << 400 << "Поле «user_id» должно быть целым числом";
        QTest::newRow("dm fraction") << QJsonObject{{QStringLiteral("type"), QStringLiteral("dm")},
                                                    {QStringLiteral("user_id"), 2.5}}
                                     << 400 << "Поле «user_id» должно быть целым числом";
        // Zero fails the ID check before any lookup. 1 is alice's own id, and 999 belongs to no
        // account, which gives 404.
        QTest::newRow("dm zero") << QJsonObject{{QStringLiteral("type"), QStringLiteral("dm")},
                                                {QStringLiteral("user_id"), 0}}
                                 << 400 << "Неверный ID пользователя";
        QTest::newRow("dm self") << QJsonObject{{QStringLiteral("type"), QStringLiteral("dm")},
                                                {QStringLiteral("user_id"), 1}}
                                 << 400 << "Нельзя создать личный чат с самим собой";
        QTest::newRow("dm nobody") << QJsonObject{{QStringLiteral("type"), QStringLiteral("dm")},
                                                  {QStringLiteral("user_id"), 999}}
                                   << 404 << "Пользователь не найден";
        QTest::newRow("no type") << QJsonObject{{QStringLiteral("code"), QStringLiteral("x")}}
                                 << 400 << "Не указано поле «type»";
    }

    void createRefusals()
    {
        QFETCH(QJsonObject, body);
        QFETCH(int, status);
        QFETCH(QString, message);
        ServerFixture f;
        const Account alice = f.account(QStringLiteral("alice"));
        // The "dm self" row sends user_id 1, which only means "self" because alice is the first
        // account.
        QCOMPARE(alice.id, 1);
        QVERIFY(f.createGroup(alice, QStringLiteral("taken")).success());
        const Reply reply = f.peer->api("POST", QStringLiteral("action=rooms"), body, alice.token);
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.message(), message);
        // No refusal creates anything: alice still has only "taken".
        QCOMPARE(f.rooms(alice).size(), 1);
    }

    void joinByCode()
    {
        ServerFixture f;
        const Account alice = f.account(QStringLiteral("alice"));
        const Account bob = f.account(QStringLiteral("bob"));
        const Account carol = f.account(QStringLiteral("carol"));
        QVERIFY(f.createGroup(alice, QStringLiteral("Комната-1")).success());
        f.say(alice, QStringLiteral("Комната-1"), QStringLiteral("до тебя"));
        // The surrounding spaces are trimmed before lookup; a Cyrillic code with a hyphen is a
        // valid group code.
        const Reply joined = f.join(bob, QStringLiteral(" Комната-1 "));
        QVERIFY2(joined.success(), joined.body.constData());
        // Joining twice is harmless; a newcomer starts with the history read.
        QVERIFY(f.join(bob, QStringLiteral("Комната-1")).success());
        // The message was sent before bob joined, yet it does not count as unread for him,
        // although he can still read it below.
        QCOMPARE(findRoom(f.rooms(bob), QStringLiteral("Комната-1"))
                     .value(QStringLiteral("unread_count"))
                     .toInt(),
                 0);
        QCOMPARE(f.messages(bob, QStringLiteral("Комната-1")).size(), 1);

        QCOMPARE(f.join(carol, QStringLiteral("nowhere")).message(),
                 QStringLiteral("Комната не найдена"));
        // Direct rooms are not joinable by their code.
        const QString dm = f.direct(alice, bob);
        // A DM code gets the same 404 and message as a code that does not exist.
        const Reply intrude = f.join(carol, dm);
        QCOMPARE(intrude.status, 404);
        QCOMPARE(intrude.message(), QStringLiteral("Комната не найдена"));
        QCOMPARE(f.rooms(carol).size(), 0);
    }

    void leaveGroupButNotDirect()
    {
        ServerFixture f;
        const Account alice = f.account(QStringLiteral("alice"));
        const Account bob = f.account(QStringLiteral("bob"));
        QVERIFY(f.createGroup(alice, QStringLiteral("g")).success());
        QVERIFY(f.join(bob, QStringLiteral("g")).success());
        // DELETE on action=rooms means leaving; the room itself stays for alice.
        QVERIFY(
            f.peer->api("DELETE", QStringLiteral("action=rooms&code=g"), {}, bob.token).success());
        QCOMPARE(f.rooms(bob).size(), 0);
        // A former member gets no messages back for the room.
        QCOMPARE(f.messages(bob, QStringLiteral("g")).size(), 0);
        const Reply again =
            f.peer->api("DELETE", QStringLiteral("action=rooms&code=g"), {}, bob.token);
        // Leaving twice is refused with 403, unlike joining twice.
        QCOMPARE(again.status, 403);
        QCOMPARE(again.message(), QStringLiteral("Вы не состоите в этой комнате"));

        const QString dm = f.direct(alice, bob);
        const Reply leaveDm =
            f.peer->api("DELETE", QStringLiteral("action=rooms&code=") + dm, {}, bob.token);
        QCOMPARE(leaveDm.message(),
                 QStringLiteral("Личный чат нельзя покинуть — его можно удалить"));
        // Without a code the request is refused before any room is looked up.
        QCOMPARE(f.peer->api("DELETE", QStringLiteral("action=rooms"), {}, bob.token).message(),
                 QStringLiteral("Не указан параметр «code»"));
    }

    void deleteDirectRoomIsGoneForBoth()
    {
        ServerFixture f;
        const Account alice = f.account(QStringLiteral("alice"));
        const Account bob = f.account(QStringLiteral("bob"));
        const QString dm = f.direct(alice, bob);
        f.say(alice, dm, QStringLiteral("секрет"));
        // delete_room removes the DM for both sides, and bob, the partner rather than the creator,
        // may do it.
        QVERIFY(
            f.peer->api("DELETE", QStringLiteral("action=delete_room&code=") + dm, {}, bob.token)
                .success());
        QCOMPARE(f.rooms(alice).size(), 0);
        QCOMPARE(f.rooms(bob).size(), 0);
        // The count covers the whole table; the only message in this test was the DM's, so 0 shows
        // it went with the room.
        QCOMPARE(
            f.server->database().scalar(QStringLiteral("SELECT COUNT(*) FROM messages")).toInt(),
            0);
        // A new conversation of the pair starts empty under a new code.
        const QString again = f.direct(alice, bob);
        // A deleted DM's code is not reused for the same pair.
        QVERIFY(again != dm);
        QCOMPARE(f.messages(alice, again).size(), 0);
    }

    void deleteGroupOnlyByItsCreator()
    {
        ServerFixture f;
        const Account alice = f.account(QStringLiteral("alice"));
        const Account bob = f.account(QStringLiteral("bob"));
        QVERIFY(f.createGroup(alice, QStringLiteral("g")).success());
        QVERIFY(f.join(bob, QStringLiteral("g")).success());
        const Reply refused =
            f.peer->api("DELETE", QStringLiteral("action=delete_room&code=g"), {}, bob.token);
        // A member who did not create the group gets 403.
        QCOMPARE(refused.status, 403);
        QCOMPARE(refused.message(), QStringLiteral("Удалить группу может только её создатель"));
        QVERIFY(f.peer->api("DELETE", QStringLiteral("action=delete_room&code=g"), {}, alice.token)
                    .success());
        QCOMPARE(f.rooms(bob).size(), 0);
        // The code is free again.
        QVERIFY(f.createGroup(bob, QStringLiteral("g")).success());
    }
};

// Runs the slots under a console application, with no GUI.
QTEST_GUILESS_MAIN(TestRooms)
#include "tst_rooms.moc"
