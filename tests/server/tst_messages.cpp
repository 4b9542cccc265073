// Messages over the wire: the page of the newest messages and its record shape, the kinds of
// message, edits and deletions of one's own messages, clearing a direct room, read marks,
// reactions, and the answer cache that must never serve a stale page.

#include "server_test_kit.h"

#include "http/gzip.h"
#include "messenger/message_cache.h"

#include <QtTest>

using namespace zelto::server::testkit;

namespace {

// Builds the POST body for a text message to the room with this code.
QJsonObject text(const QString &code, const QString &content)
{
    return {{QStringLiteral("code"), code},
            {QStringLiteral("type"), QStringLiteral("text")},
            {QStringLiteral("content"), content}};
}

} // namespace

class TestMessages : public QObject
{
    Q_OBJECT

private slots:
    // The 55 messages are spaced by advancing the fixture clock, so each one gets its own
    // created_at.
    void pageHoldsTheNewestFiftyOldestFirst()
    {
        ServerFixture f;
        const Account alice = f.account(QStringLiteral("alice"), QStringLiteral("Алиса"));
        QVERIFY(f.createGroup(alice, QStringLiteral("g")).success());
        for (int i = 1; i <= 55; ++i) {
            f.say(alice, QStringLiteral("g"), QStringLiteral("сообщение %1").arg(i));
            f.advance(1000);
        }
        const QJsonArray page = f.messages(alice, QStringLiteral("g"));
        // The default page is the newest 50 of 55, oldest first. The page starts at message 6 and
        // ends at 55.
        QCOMPARE(page.size(), 50);
        QCOMPARE(page.first().toObject().value(QStringLiteral("content")).toString(),
                 QStringLiteral("сообщение 6"));
        QCOMPARE(page.last().toObject().value(QStringLiteral("content")).toString(),
                 QStringLiteral("сообщение 55"));
        const QJsonObject m = page.last().toObject();
        QCOMPARE(m.value(QStringLiteral("nick")).toString(), QStringLiteral("Алиса"));
        QCOMPARE(m.value(QStringLiteral("user_id")).toInteger(), alice.id);
        QCOMPARE(m.value(QStringLiteral("type")).toString(), QStringLiteral("text"));
        QCOMPARE(m.value(QStringLiteral("created_at")).toString(),
                 QStringLiteral("2023-11-14T22:14:14Z"));
        QVERIFY(m.value(QStringLiteral("edited_at")).isNull());
        QVERIFY(m.value(QStringLiteral("file_url")).isNull());
        QVERIFY(m.value(QStringLiteral("reactions")).isArray());

        // The offset counts back from the newest message. Skipping 50 of 55 leaves only messages 1
        // to 5, so a limit of 10 yields 5.
        const Reply offset = f.peer->api(
            "GET", QStringLiteral("action=messages&code=g&limit=10&offset=50"), {}, alice.token);
        QCOMPARE(offset.data().value(QStringLiteral("messages")).toArray().size(), 5);
        QCOMPARE(
            f.peer->api("GET", QStringLiteral("action=messages&code=g&limit=0"), {}, alice.token)
                .message(),
            QStringLiteral("Параметр «limit» должен быть от 1 до 100"));
        QCOMPARE(
            f.peer->api("GET", QStringLiteral("action=messages&code=g&offset=x"), {}, alice.token)
                .message(),
            QStringLiteral("Параметр «offset» должен быть неотрицательным целым числом"));
    }

    void pagesJoinWithoutGapOrOverlap()
    {
        // Scrolling up asks for the page before the shown ones by offset: the pages, each
        // oldest first, must join into the whole history.
        ServerFixture f;
        const Account alice = f.account(QStringLiteral("alice"));
        QVERIFY(f.createGroup(alice, QStringLiteral("g")).success());
        for (int i = 1; i <= 120; ++i)
            f.say(alice, QStringLiteral("g"), QStringLiteral("%1").arg(i));
        QStringList all;
        // With 120 messages and a limit of 50, offset 100 yields messages 1–20, offset 50 yields
        // 21–70, and offset 0 yields 71–120. Appended oldest page first, these must rebuild 1..120
        // exactly.
        for (int offset = 100; offset >= 0; offset -= 50) {
            const Reply page = f.peer->api(
                "GET", QStringLiteral("action=messages&code=g&limit=50&offset=%1").arg(offset),
                {}, alice.token);
            QVERIFY(page.success());
            for (const QJsonValue &m : page.data().value(QStringLiteral("messages")).toArray())
                all.append(m.toObject().value(QStringLiteral("content")).toString());
        }
        QStringList expected;
        for (int i = 1; i <= 120; ++i)
            expected.append(QString::number(i));
        QCOMPARE(all, expected);
        // past the start: an empty page
        const Reply beyond = f.peer->api(
            "GET", QStringLiteral("action=messages&code=g&limit=50&offset=120"), {}, alice.token);
        QCOMPARE(beyond.data().value(QStringLiteral("messages")).toArray().size(), 0);
    }

    void kindsOfMessage_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<QString>("error"); // empty: accepted
        const QString code = QStringLiteral("g");
        // This is the base for the "file" row and, after one change further down, for the "size as
        // text" row.
        QJsonObject file{{QStringLiteral("code"), code},
                         {QStringLiteral("type"), QStringLiteral("file")},
                         {QStringLiteral("content"), QStringLiteral("/uploads/ab.pdf")},
                         {QStringLiteral("file_url"), QStringLiteral("/uploads/ab.pdf")},
                         {QStringLiteral("file_name"), QStringLiteral("отчёт.pdf")},
                         {QStringLiteral("file_size"), 2048}};
        QTest::newRow("text") << text(code, QStringLiteral("Привет 👋")) << QString();
        QTest::newRow("gif") << QJsonObject{{QStringLiteral("code"), code},
                                            {QStringLiteral("type"), QStringLiteral("gif")},
                                            {QStringLiteral("content"),
                                             QStringLiteral("https://media.example/cat.gif")}}
                             << QString();
        QTest::newRow("file") << file << QString();
        // Whitespace and newlines alone count as empty.
        QTest::newRow("blank text")
            << text(code, QStringLiteral("  \n ")) << "Сообщение не может быть пустым";
        // 4001 characters is one past the 4000-character limit named in the error.
        QTest::newRow("text 4001") << text(code, QString(4001, QLatin1Char('x')))
                                   << "Сообщение не должно быть длиннее 4000 символов";
        QTest::newRow("gif not a link")
            << QJsonObject{{QStringLiteral("code"), code},
                           {QStringLiteral("type"), QStringLiteral("gif")},
                           {QStringLiteral("content"), QStringLiteral("javascript:x")}}
            << "Поле «content» должно быть ссылкой http(s) или путём /uploads/";
        // QJsonObject is a value type, so the "file" row already added keeps the numeric 2048.
        // Only the next row sees the string.
        file.insert(QStringLiteral("file_size"), QStringLiteral("2048"));
        QTest::newRow("size as text") << file << "Поле «file_size» должно быть целым числом";
        // "deleted" is what a removed message becomes. It cannot be posted as a kind of its own.
        QTest::newRow("deleted kind")
            << QJsonObject{{QStringLiteral("code"), code},
                           {QStringLiteral("type"), QStringLiteral("deleted")},
                           {QStringLiteral("content"), QStringLiteral("x")}}
            << "Неизвестный тип сообщения: deleted";
        QTest::newRow("content missing")
            << QJsonObject{{QStringLiteral("code"), code},
                           {QStringLiteral("type"), QStringLiteral("text")}}
            << "Не указано поле «content»";
        QTest::newRow("content a number")
            << QJsonObject{{QStringLiteral("code"), code},
                           {QStringLiteral("type"), QStringLiteral("text")},
                           {QStringLiteral("content"), 5}}
            << "Поле «content» должно быть строкой";
    }

    void kindsOfMessage()
    {
        QFETCH(QJsonObject, body);
        QFETCH(QString, error);
        ServerFixture f;
        const Account alice = f.account(QStringLiteral("alice"));
        QVERIFY(f.createGroup(alice, QStringLiteral("g")).success());
        // Every row posts to the same fresh room. A refused post must leave the page empty, and an
        // accepted one must leave exactly one message.
        const Reply reply =
            f.peer->api("POST", QStringLiteral("action=messages"), body, alice.token);
        const QJsonArray page = f.messages(alice, QStringLiteral("g"));
        if (!error.isEmpty()) {
            QVERIFY(reply.refused());
            QCOMPARE(reply.message(), error);
            QCOMPARE(page.size(), 0);
            return;
        }
        QVERIFY2(reply.success(), reply.body.constData());
        QCOMPARE(page.size(), 1);
        const QJsonObject m = page.first().toObject();
        // The id returned by the POST must be the id of the stored message.
        QCOMPARE(reply.data().value(QStringLiteral("message_id")).toInteger(),
                 m.value(QStringLiteral("id")).toInteger());
        // Every field sent except the room code must come back unchanged in the stored record,
        // numbers included.
        for (const QString &key : body.keys()) {
            if (key != QLatin1String("code")) {
                QCOMPARE(m.value(key), body.value(key));
            }
        }
    }

    void editAndDeleteOwnMessagesOnly()
    {
        ServerFixture f;
        const Account alice = f.account(QStringLiteral("alice"));
        const Account bob = f.account(QStringLiteral("bob"));
        QVERIFY(f.createGroup(alice, QStringLiteral("g")).success());
        QVERIFY(f.join(bob, QStringLiteral("g")).success());
        const qint64 id = f.say(alice, QStringLiteral("g"), QStringLiteral("опечатка"));
        const qint64 gif =
            f.peer
                ->api("POST", QStringLiteral("action=messages"),
                      {{QStringLiteral("code"), QStringLiteral("g")},
                       {QStringLiteral("type"), QStringLiteral("gif")},
                       {QStringLiteral("content"), QStringLiteral("https://x/y.gif")}},
                      alice.token)
                .data()
                .value(QStringLiteral("message_id"))
                .toInteger();
        // Bob's reaction is added so that the delete below can show that reactions go with the
        // content.
        f.peer->api(
            "POST", QStringLiteral("action=reactions"),
            {{QStringLiteral("message_id"), id}, {QStringLiteral("reaction"), QStringLiteral("🔥")}},
            bob.token);
        // The clock is moved on so that the edit below gets an edited_at later than the message's
        // creation.
        f.advance(5000);

        const auto edit = [&](const Account &who, qint64 messageId, const QString &content) {
            return f.peer->api(
                "PUT", QStringLiteral("action=messages"),
                {{QStringLiteral("message_id"), messageId}, {QStringLiteral("content"), content}},
                who.token);
        };
        // Refusals are checked in turn: another user's message, a non-text message, blank content,
        // and an id that does not exist.
        QCOMPARE(edit(bob, id, QStringLiteral("взлом")).message(),
                 QStringLiteral("Можно редактировать только свои сообщения"));
        QCOMPARE(edit(alice, gif, QStringLiteral("x")).message(),
                 QStringLiteral("Можно редактировать только текстовые сообщения"));
        QCOMPARE(edit(alice, id, QStringLiteral("  ")).message(),
                 QStringLiteral("Сообщение не может быть пустым"));
        QCOMPARE(edit(alice, 999, QStringLiteral("x")).message(),
                 QStringLiteral("Сообщение не найдено"));
        QVERIFY(edit(alice, id, QStringLiteral("исправлено")).success());
        // Bob reads the edit, so the change is seen by another member and not only by its author.
        QJsonObject m = f.messages(bob, QStringLiteral("g")).first().toObject();
        QCOMPARE(m.value(QStringLiteral("content")).toString(), QStringLiteral("исправлено"));
        QCOMPARE(m.value(QStringLiteral("edited_at")).toString(),
                 QStringLiteral("2023-11-14T22:13:25Z"));

        // Another member deleting Alice's message is refused with 403.
        const Reply foreign = f.peer->api(
            "DELETE", QStringLiteral("action=messages&message_id=%1").arg(id), {}, bob.token);
        QCOMPARE(foreign.status, 403);
        QCOMPARE(foreign.message(), QStringLiteral("Можно удалять только свои сообщения"));
        QVERIFY(f.peer
                    ->api("DELETE", QStringLiteral("action=messages&message_id=%1").arg(id), {},
                          alice.token)
                    .success());
        // Deleting again is not an error; the marker stays, what was said and its reactions go.
        QVERIFY(f.peer
                    ->api("DELETE", QStringLiteral("action=messages&message_id=%1").arg(id), {},
                          alice.token)
                    .success());
        m = f.messages(bob, QStringLiteral("g")).first().toObject();
        QCOMPARE(m.value(QStringLiteral("type")).toString(), QStringLiteral("deleted"));
        QCOMPARE(m.value(QStringLiteral("content")).toString(), QString());
        QCOMPARE(m.value(QStringLiteral("reactions")).toArray().size(), 0);
        // it was edited before: the mark of a deleted message carries no edit time
        QVERIFY(m.value(QStringLiteral("edited_at")).isNull());
        // The content is emptied in the store itself, not just hidden in the answer.
        QCOMPARE(f.server->database()
                     .scalar(QStringLiteral("SELECT content FROM messages WHERE id = ?"), {id})
                     .toString(),
                 QString());
        // A deleted message can no longer be edited.
        QCOMPARE(edit(alice, id, QStringLiteral("снова")).message(),
                 QStringLiteral("Сообщение удалено"));
        // DELETE needs either a message_id, which deletes one message, or a code, which clears a
        // room. With neither, it is refused.
        QCOMPARE(
            f.peer->api("DELETE", QStringLiteral("action=messages"), {}, alice.token).message(),
            QStringLiteral("Не указан параметр «message_id» или «code»"));
    }

    void clearOnlyDirectRooms()
    {
        ServerFixture f;
        const Account alice = f.account(QStringLiteral("alice"));
        const Account bob = f.account(QStringLiteral("bob"));
        const QString dm = f.direct(alice, bob);
        f.say(alice, dm, QStringLiteral("раз"));
        f.say(bob, dm, QStringLiteral("два"));
        // Either member of a direct room can clear it. Here Bob clears both his own message and
        // Alice's.
        QVERIFY(f.peer->api("DELETE", QStringLiteral("action=messages&code=") + dm, {}, bob.token)
                    .success());
        QCOMPARE(f.messages(alice, dm).size(), 0);
        // The unread count for Alice drops to 0 with the history gone.
        QCOMPARE(findRoom(f.rooms(alice), dm).value(QStringLiteral("unread_count")).toInt(), 0);
        // Ids are never reused, so read marks stay meaningful after a clear.
        QVERIFY(f.say(alice, dm, QStringLiteral("три")) > 2);

        QVERIFY(f.createGroup(alice, QStringLiteral("g")).success());
        f.say(alice, QStringLiteral("g"), QStringLiteral("остаётся"));
        // Clearing is refused for a group, and its message stays.
        QCOMPARE(f.peer->api("DELETE", QStringLiteral("action=messages&code=g"), {}, alice.token)
                     .message(),
                 QStringLiteral("Очистить можно только личный чат"));
        QCOMPARE(f.messages(alice, QStringLiteral("g")).size(), 1);
    }

    void reactionsOnePerUserAndEmoji()
    {
        ServerFixture f;
        const Account alice = f.account(QStringLiteral("alice"), QStringLiteral("Алиса"));
        const Account bob = f.account(QStringLiteral("bob"), QStringLiteral("Боб"));
        const QString dm = f.direct(alice, bob);
        const qint64 id = f.say(alice, dm, QStringLiteral("ура"));
        const auto react = [&](const Account &who, const QString &emoji) {
            return f.peer->api(
                "POST", QStringLiteral("action=reactions"),
                {{QStringLiteral("message_id"), id}, {QStringLiteral("reaction"), emoji}},
                who.token);
        };
        // The second identical reaction from Bob still succeeds but adds nothing. With Alice's ❤️
        // and Bob's 💀, three reactions remain.
        QVERIFY(react(bob, QStringLiteral("❤️")).success());
        f.advance(1);
        QVERIFY(react(bob, QStringLiteral("❤️")).success());
        f.advance(1);
        QVERIFY(react(alice, QStringLiteral("❤️")).success());
        f.advance(1);
        QVERIFY(react(bob, QStringLiteral("💀")).success());
        // Only listed emoji are accepted. "❤" without the following variation selector is a
        // different string from "❤️" and is refused.
        QCOMPARE(react(bob, QStringLiteral("🤡")).message(),
                 QStringLiteral("Недопустимая реакция"));
        QCOMPARE(react(bob, QStringLiteral("❤")).message(), QStringLiteral("Недопустимая реакция"));

        QJsonArray reactions =
            f.messages(alice, dm).first().toObject().value(QStringLiteral("reactions")).toArray();
        QCOMPARE(reactions.size(), 3);
        // Reactions come out in the order they were added, which the advances of the clock keep
        // distinct. Bob's first ❤️ comes first, then Alice's.
        QCOMPARE(reactions[0].toObject(),
                 (QJsonObject{{QStringLiteral("reaction"), QStringLiteral("❤️")},
                              {QStringLiteral("user_id"), bob.id},
                              {QStringLiteral("nick"), QStringLiteral("Боб")}}));
        QCOMPARE(reactions[1].toObject().value(QStringLiteral("nick")).toString(),
                 QStringLiteral("Алиса"));

        // The emoji travels percent-encoded from its UTF-8 bytes in the query.
        const QString removal =
            QStringLiteral("action=reactions&message_id=%1&reaction=%2")
                .arg(id)
                .arg(QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("❤️"))));
        // Removing Bob's ❤️ leaves Alice's ❤️ and Bob's 💀, with Alice's now first.
        QVERIFY(f.peer->api("DELETE", removal, {}, bob.token).success());
        reactions =
            f.messages(alice, dm).first().toObject().value(QStringLiteral("reactions")).toArray();
        QCOMPARE(reactions.size(), 2);
        QCOMPARE(reactions[0].toObject().value(QStringLiteral("user_id")).toInteger(), alice.id);
    }

    void readMarks()
    {
        ServerFixture f;
        const Account alice = f.account(QStringLiteral("alice"));
        const Account bob = f.account(QStringLiteral("bob"));
        const QString dm = f.direct(alice, bob);
        const qint64 first = f.say(bob, dm, QStringLiteral("1"));
        f.say(bob, dm, QStringLiteral("2"));
        // Both of Bob's messages are unread for Alice.
        QCOMPARE(findRoom(f.rooms(alice), dm).value(QStringLiteral("unread_count")).toInt(), 2);
        // A deleted message no longer counts.
        QVERIFY(f.peer
                    ->api("DELETE", QStringLiteral("action=messages&message_id=%1").arg(first), {},
                          bob.token)
                    .success());
        QCOMPARE(findRoom(f.rooms(alice), dm).value(QStringLiteral("unread_count")).toInt(), 1);
        QVERIFY(f.peer
                    ->api("PUT", QStringLiteral("action=messages&mark_read=1&code=") + dm, {},
                          alice.token)
                    .success());
        // Marking the room read clears Alice's count. Bob's count is 0 because his own messages
        // are not unread for him.
        QCOMPARE(findRoom(f.rooms(alice), dm).value(QStringLiteral("unread_count")).toInt(), 0);
        QCOMPARE(findRoom(f.rooms(bob), dm).value(QStringLiteral("unread_count")).toInt(), 0);
    }

    void cachedPageFollowsEveryChange()
    {
        ServerFixture f;
        const Account alice = f.account(QStringLiteral("alice"), QStringLiteral("Алиса"));
        const Account bob = f.account(QStringLiteral("bob"));
        const QString dm = f.direct(alice, bob);
        const qint64 id = f.say(alice, dm, QStringLiteral("раз"));
        auto &cache = f.server->cache();
        QCOMPARE(f.messages(bob, dm).size(), 1);
        // Bob's poll filled the cache. Alice's poll of the same room must then add no miss, so the
        // page is shared between members.
        const qint64 misses = cache.misses();
        QCOMPARE(f.messages(alice, dm).size(), 1);
        QCOMPARE(cache.misses(), misses); // the second poll was a cache hit

        // Each step after this changes something on the cached page: a new message, a reaction, an
        // edit, and the author's nick. Each change must show on the next poll.
        f.say(bob, dm, QStringLiteral("два"));
        QCOMPARE(f.messages(alice, dm).size(), 2);
        f.peer->api(
            "POST", QStringLiteral("action=reactions"),
            {{QStringLiteral("message_id"), id}, {QStringLiteral("reaction"), QStringLiteral("👍")}},
            bob.token);
        QCOMPARE(f.messages(alice, dm)
                     .first()
                     .toObject()
                     .value(QStringLiteral("reactions"))
                     .toArray()
                     .size(),
                 1);
        f.peer->api("PUT", QStringLiteral("action=messages"),
                    {{QStringLiteral("message_id"), id},
                     {QStringLiteral("content"), QStringLiteral("раз!")}},
                    alice.token);
        QCOMPARE(f.messages(bob, dm).first().toObject().value(QStringLiteral("content")).toString(),
                 QStringLiteral("раз!"));
        // Authors' names are part of every cached page.
        f.peer->api("PUT", QStringLiteral("action=profile"),
                    {{QStringLiteral("nick"), QStringLiteral("Алиса Н.")}}, alice.token);
        QCOMPARE(f.messages(bob, dm).first().toObject().value(QStringLiteral("nick")).toString(),
                 QStringLiteral("Алиса Н."));
    }

    void pageIsGzippedWhenAsked()
    {
        ServerFixture f;
        const Account alice = f.account(QStringLiteral("alice"));
        QVERIFY(f.createGroup(alice, QStringLiteral("g")).success());
        for (int i = 0; i < 30; ++i) {
            f.say(alice, QStringLiteral("g"),
                  QStringLiteral("Сообщение номер %1, чтобы ответ был длинным").arg(i));
        }
        // The answer is made long and repetitive so that compression is clearly worthwhile.
        const QString query =
            QStringLiteral("/zelto/api/v2.php?action=messages&code=g&limit=50&offset=0");
        // Setting the header ourselves keeps the network layer from unpacking the answer.
        const Reply packed =
            f.peer->send("GET", query, {}, alice.token, {{"Accept-Encoding", "gzip"}});
        const Reply plain =
            f.peer->send("GET", query, {}, alice.token, {{"Accept-Encoding", "identity"}});
        QCOMPARE(packed.header("Content-Encoding"), QByteArray("gzip"));
        QVERIFY(plain.header("Content-Encoding").isEmpty());
        // The gzip body must be under a third of the plain size, and unpacking it must give the
        // plain bytes exactly.
        QVERIFY(packed.body.size() * 3 < plain.body.size());
        QCOMPARE(zelto::server::http::gzipDecompress(packed.body), plain.body);
        // Twice from the cache gives the same bytes.
        QCOMPARE(f.peer->send("GET", query, {}, alice.token, {{"Accept-Encoding", "gzip"}}).body,
                 packed.body);
    }
};

QTEST_GUILESS_MAIN(TestMessages)
#include "tst_messages.moc"
