// ChatNotifier's actions against a scripted server: sends, file messages, reactions, edits,
// deletion, clearing and read marks, and how late results of overtaken actions are dropped.

#include "chat_test_kit.h"

#include <QTemporaryDir>
#include <QTest>

using namespace zelto;
using namespace zelto::test;
using chat::ChatNotifier;
using chat::ChatState;

namespace {

Match postMessage()
{
    return Match::action("POST", "messages");
}

QJsonArray withReactions(const QJsonArray &reactions)
{
    return {messageJson(1, "привет", {{"reactions", reactions}}), messageJson(2, "ещё")};
}

} // namespace

class TestChatActions : public QObject
{
    Q_OBJECT

private slots:
    void blankInputIsRefused();
    void sendPublishesSendingThenList_data();
    void sendPublishesSendingThenList();
    void sendFailureShowsFormattedError();
    void secondQuickSendWins_data();
    void secondQuickSendWins();
    void sendFile();
    void sendFileMissing();
    void sendFileFailure();
    void toggleReaction_data();
    void toggleReaction();
    void toggleReactionOnUnknownMessage();
    void editMessage();
    void deleteMessageWithoutFetch();
    void clearMessages();
    void failingClearRaisesAndPollingContinues();
    void actionsAfterDispose();
};

void TestChatActions::blankInputIsRefused()
{
    HolderFixture f;
    auto chat = openChat(f, {messageJson(1, "a")});
    ChatLog log(chat.get());
    QCOMPARE(run(chat->sendMessage("   ")).value, std::optional<bool>(false));
    QCOMPARE(run(chat->sendGif("\t")).value, std::optional<bool>(false));
    QCOMPARE(run(chat->sendFile(" ")).value, std::optional<bool>(false));
    QCOMPARE(run(chat->addReaction(1, " ")).value, std::optional<bool>(false));
    QCOMPARE(run(chat->addReaction(0, "👍")).value, std::optional<bool>(false));
    QCOMPARE(run(chat->removeReaction(-1, "👍")).value, std::optional<bool>(false));
    QCOMPARE(run(chat->editMessage(1, "  ")).value, std::optional<bool>(false));
    QCOMPARE(run(chat->deleteMessage(0)).value, std::optional<bool>(false));
    QCOMPARE(run(chat->toggleReaction(1, "👍", 0)).value, std::optional<bool>(false));
    QVERIFY(log.states().isEmpty());
    QCOMPARE(f.server.requestCount(), 0);
}

void TestChatActions::sendPublishesSendingThenList_data()
{
    QTest::addColumn<bool>("gif");
    QTest::newRow("text") << false;
    QTest::newRow("gif") << true;
}

void TestChatActions::sendPublishesSendingThenList()
{
    QFETCH(bool, gif);
    HolderFixture f;
    auto chat = openChat(f, {messageJson(1, "a")});
    f.server.enqueue(postMessage(), Answer::data({{"message_id", 2}}));
    f.server.always(getMessages(),
                    Answer::data(messagesData({messageJson(1, "a"), messageJson(2, "b")})));
    ChatLog log(chat.get());
    const auto outcome =
        run(gif ? chat->sendGif("  https://g/x.gif ") : chat->sendMessage("  привет  "));
    QCOMPARE(outcome.value, std::optional<bool>(true));
    const QJsonObject body = f.server.request(0).json();
    QCOMPARE(body.value("type").toString(), gif ? QStringLiteral("gif") : QStringLiteral("text"));
    QCOMPARE(body.value("content").toString(),
             gif ? QStringLiteral("https://g/x.gif") : QStringLiteral("привет"));
    QCOMPARE(log.size(), 2);
    QVERIFY(log.states().at(0).isSending());
    QVERIFY(!chat->state().isSending());
    QCOMPARE(ids(chat->state()), (QList<qint64>{1, 2}));
}

void TestChatActions::sendFailureShowsFormattedError()
{
    HolderFixture f;
    auto chat = openChat(f, {messageJson(1, "a")});
    f.server.enqueue(postMessage(), Answer::error("Вы не участник комнаты", 403));
    QCOMPARE(run(chat->sendMessage("hi")).value, std::optional<bool>(false));
    QCOMPARE(chat->state().error(), std::optional<QString>("Вы не участник комнаты [403]"));
    QVERIFY(!chat->state().isSending());
    QCOMPARE(ids(chat->state()), QList<qint64>{1});
    QCOMPARE(f.server.requestsMatching(getMessages()).size(), 0);
}

void TestChatActions::secondQuickSendWins_data()
{
    QTest::addColumn<bool>("firstFails");
    QTest::newRow("first succeeds late") << false;
    QTest::newRow("first fails late") << true;
}

void TestChatActions::secondQuickSendWins()
{
    QFETCH(bool, firstFails);
    HolderFixture f;
    auto chat = openChat(f, {messageJson(1, "a")});
    Hold hold;
    const Answer first = firstFails ? Answer::error("Сбой") : Answer::data({{"message_id", 2}});
    f.server.enqueue(postMessage(), first.heldBy(hold));
    f.server.enqueue(postMessage(), Answer::data({{"message_id", 3}}));
    f.server.always(getMessages(),
                    Answer::data(messagesData(
                        {messageJson(1, "a"), messageJson(2, "one"), messageJson(3, "two")})));

    ChatLog log(chat.get());
    Started<bool> one(chat->sendMessage("one"));
    QVERIFY(f.server.waitForRequests(1));
    Started<bool> two(chat->sendMessage("two"));
    QVERIFY(two.wait());
    QCOMPARE(two.value(), true);
    QCOMPARE(ids(chat->state()), (QList<qint64>{1, 2, 3}));
    const qsizetype published = log.size();

    hold.release();
    QVERIFY(one.wait());
    QCOMPARE(one.value(), false);
    QCOMPARE(log.size(), published); // the overtaken send publishes nothing, not even its error
    QVERIFY(!chat->state().error());
    QCOMPARE(f.server.requestsMatching(getMessages()).size(), 1);
}

void TestChatActions::sendFile()
{
    HolderFixture f;
    auto chat = openChat(f, {messageJson(1, "a")});
    QTemporaryDir dir;
    const QString path = dir.filePath("photo.png");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("PNGDATA");
    file.close();
    f.server.enqueue(Match::action("POST", "upload"), Answer::data({{"url", "/u/photo.png"}}));
    f.server.enqueue(postMessage(), Answer::data({{"message_id", 2}}));
    f.server.always(getMessages(), Answer::data(messagesData(
                                       {messageJson(1, "a"),
                                        messageJson(2, "/u/photo.png", {{"type", "image"}})})));
    LogCapture logs;
    ChatLog log(chat.get());
    QCOMPARE(run(chat->sendFile(" " + path + " ")).value, std::optional<bool>(true));
    QCOMPARE(f.server.request(1).json().value("type").toString(), QStringLiteral("image"));
    QVERIFY(log.states().first().isSending());
    QVERIFY(!chat->state().isSending());
    QCOMPARE(ids(chat->state()), (QList<qint64>{1, 2}));
    QVERIFY(logs.has("📤 Uploading file: " + path));
    QVERIFY(logs.has("✅ File uploaded"));
}

void TestChatActions::sendFileMissing()
{
    HolderFixture f;
    auto chat = openChat(f, {messageJson(1, "a")});
    ChatLog log(chat.get());
    QCOMPARE(run(chat->sendFile("/no/such/file.txt")).value, std::optional<bool>(false));
    QCOMPARE(log.size(), 1);
    QCOMPARE(chat->state().error(), std::optional<QString>("Файл не найден"));
    QVERIFY(!chat->state().isSending());
    QCOMPARE(f.server.requestCount(), 0);
}

void TestChatActions::sendFileFailure()
{
    HolderFixture f;
    auto chat = openChat(f, {messageJson(1, "a")});
    QTemporaryDir dir;
    QFile file(dir.filePath("doc.pdf"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    f.server.enqueue(Match::action("POST", "upload"), Answer::data({{"name", "doc.pdf"}}));
    LogCapture logs;
    QCOMPARE(run(chat->sendFile(file.fileName())).value, std::optional<bool>(false));
    QCOMPARE(chat->state().error(),
             std::optional<QString>("Сервер не вернул URL загруженного файла"));
    QVERIFY(!chat->state().isSending());
    QVERIFY(logs.has("❌ File upload error: Exception: Сервер не вернул URL загруженного файла"));
}

void TestChatActions::toggleReaction_data()
{
    QTest::addColumn<QJsonArray>("reactions");
    QTest::addColumn<bool>("removes");
    const QJsonObject mine = reactionJson("👍", 5, "Me");
    const QJsonObject theirs = reactionJson("👍", 6, "Other");
    QTest::newRow("none") << QJsonArray() << false;
    QTest::newRow("mine") << QJsonArray{theirs, mine} << true;
    QTest::newRow("same emoji by another user") << QJsonArray{theirs} << false;
    QTest::newRow("another emoji of mine") << QJsonArray{reactionJson("❤️", 5, "Me")} << false;
}

void TestChatActions::toggleReaction()
{
    QFETCH(QJsonArray, reactions);
    QFETCH(bool, removes);
    HolderFixture f;
    auto chat = openChat(f, withReactions(reactions));
    f.server.enqueue(Match::action(removes ? "DELETE" : "POST", "reactions"), Answer::data());
    f.server.always(getMessages(), Answer::data(messagesData(withReactions({}))));
    ChatLog log(chat.get());
    QCOMPARE(run(chat->toggleReaction(1, " 👍 ", 5)).value, std::optional<bool>(true));

    const RecordedRequest request = f.server.request(0);
    QCOMPARE(request.method, removes ? QByteArray("DELETE") : QByteArray("POST"));
    if (removes) {
        QCOMPARE(request.queryValue("message_id"), std::optional<QString>("1"));
        QCOMPARE(request.queryValue("reaction"), std::optional<QString>("👍"));
    } else {
        QCOMPARE(request.body, QByteArray(R"({"message_id":1,"reaction":"👍"})"));
    }
    // Reactions neither show loading nor sending; success publishes the fetched list.
    QCOMPARE(log.size(), 1);
    QVERIFY(!chat->state().isLoading() && !chat->state().isSending());
    QVERIFY(chat->state().messages().first().reactions.isEmpty());
}

void TestChatActions::toggleReactionOnUnknownMessage()
{
    HolderFixture f;
    auto chat = openChat(f, withReactions({}));
    QCOMPARE(run(chat->toggleReaction(42, "👍", 5)).value, std::optional<bool>(false));
    QCOMPARE(f.server.requestCount(), 0);
}

void TestChatActions::editMessage()
{
    HolderFixture f;
    auto chat = openChat(f, {messageJson(1, "a")});
    f.server.enqueue(Match::action("PUT", "messages"), Answer::error("Чужое сообщение"));
    QCOMPARE(run(chat->editMessage(1, "b")).value, std::optional<bool>(false));
    QCOMPARE(chat->state().error(), std::optional<QString>("Чужое сообщение"));

    f.server.enqueue(Match::action("PUT", "messages"), Answer::data());
    f.server.always(
        getMessages(),
        Answer::data(messagesData({messageJson(1, "b", {{"edited_at", "2024-05-01 10:01:00"}})})));
    QCOMPARE(run(chat->editMessage(1, " b ")).value, std::optional<bool>(true));
    const RecordedRequest edit = f.server.requestsMatching(Match::action("PUT", "messages")).last();
    QCOMPARE(edit.body, QByteArray(R"({"message_id":1,"content":"b"})"));
    QVERIFY(!chat->state().error()); // a success clears the error
    QVERIFY(chat->state().messages().first().isEdited());
}

void TestChatActions::deleteMessageWithoutFetch()
{
    HolderFixture f;
    auto chat = openChat(f, {messageJson(1, "a"), messageJson(2, "b"), messageJson(1, "dup")});
    f.server.enqueue(Match::action("DELETE", "messages"), Answer::data());
    QCOMPARE(run(chat->deleteMessage(1)).value, std::optional<bool>(true));
    QCOMPARE(ids(chat->state()), QList<qint64>{2});
    QCOMPARE(f.server.requestCount(), 1);
    QCOMPARE(f.server.request(0).queryValue("message_id"), std::optional<QString>("1"));

    f.server.enqueue(Match::action("DELETE", "messages"), Answer::error("Нельзя"));
    QCOMPARE(run(chat->deleteMessage(2)).value, std::optional<bool>(false));
    QCOMPARE(ids(chat->state()), QList<qint64>{2});
    QCOMPARE(chat->state().error(), std::optional<QString>("Нельзя"));
}

void TestChatActions::clearMessages()
{
    HolderFixture f;
    auto chat = openChat(f, {messageJson(1, "a")});
    f.server.enqueue(Match::action("DELETE", "messages"), Answer::data());
    LogCapture logs;
    const auto outcome = run(chat->clearMessages());
    QVERIFY(outcome.done && !outcome.error);
    QVERIFY(chat->state().messages().isEmpty());
    QCOMPARE(f.server.request(0).queryValue("code"), std::optional<QString>("room1"));
    QVERIFY(logs.has("🧹 ROOM: room1"));
    QVERIFY(logs.has("✅ CHAT CLEARED"));
}

void TestChatActions::failingClearRaisesAndPollingContinues()
{
    HolderFixture f;
    auto chat = openChat(f, {messageJson(1, "a")}, 5ms);
    f.server.enqueue(Match::action("DELETE", "messages"), Answer::error("Только в личных чатах"));
    LogCapture logs;
    const auto outcome = run(chat->clearMessages());
    QVERIFY(outcome.done);
    QCOMPARE(outcome.errorMessage(), QStringLiteral("Только в личных чатах"));
    QCOMPARE(chat->state().error(), std::optional<QString>("Только в личных чатах"));
    QCOMPARE(ids(chat->state()), QList<qint64>{1});
    QVERIFY(logs.has("❌ CLEAR CHAT ERROR: Exception: Только в личных чатах"));

    // The messages-loading flag is down again: polls fetch and publish a change.
    f.server.always(getMessages(), Answer::data(messagesData({messageJson(7, "new")})));
    QVERIFY(spinUntil([&] { return ids(chat->state()) == QList<qint64>{7}; }));
}

void TestChatActions::actionsAfterDispose()
{
    HolderFixture f;
    auto chat = openChat(f, {messageJson(1, "a")});
    chat->dispose();
    QCOMPARE(run(chat->sendMessage("a")).value, std::optional<bool>(false));
    QCOMPARE(run(chat->toggleReaction(1, "👍", 5)).value, std::optional<bool>(false));
    QCOMPARE(run(chat->editMessage(1, "b")).value, std::optional<bool>(false));
    QCOMPARE(run(chat->deleteMessage(1)).value, std::optional<bool>(false));
    const auto clear = run(chat->clearMessages());
    QVERIFY(clear.done && !clear.error);
    QVERIFY(run(chat->markMessagesRead()).done);
    QCOMPARE(f.server.requestCount(), 0);
}

QTEST_GUILESS_MAIN(TestChatActions)
#include "tst_chat_actions.moc"
