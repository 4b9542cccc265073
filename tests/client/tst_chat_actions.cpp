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

// Each test opens a chat through HolderFixture and openChat with a starting list, queues the
// server's answers, runs one or more ChatNotifier actions and then checks three things: the
// action's result, the states the chat published (recorded by ChatLog), and the requests the
// server recorded. Answers queued with enqueue are used once, in order, and those set with always
// answer every matching request, so a test must queue them before the action that uses them. run()
// drives a task to its end, while Started lets a test keep several actions open at once. A Hold
// keeps an answer back at the server until it is released, which is how sends, uploads and polls
// are made to overlap.
Match postMessage()
{
    return Match::action("POST", "messages");
}

// Message 1 carries the given reactions and message 2 has none. The toggle tests open the chat
// with this list and, with an empty array, also answer the refetch with it, so a successful toggle
// shows up as message 1 with no reactions left.
QJsonArray withReactions(const QJsonArray &reactions)
{
    return {messageJson(1, "привет", {{"reactions", reactions}}), messageJson(2, "ещё")};
}

} // namespace

// Each *_data slot supplies rows for the slot of the same name, and QFETCH reads them there.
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
    void sendOvertakenByLoadStaysPendingUntilListed();
    void failedSendIsRetriedInPlace();
    void uploadReportsProgressAndCancels();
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

// Every call here should be turned down before any request goes out: it returns false, publishes
// no state and leaves the server's request count at zero.
void TestChatActions::blankInputIsRefused()
{
    HolderFixture f;
    auto chat = openChat(f, {messageJson(1, "a")});
    ChatLog log(chat.get());
    QCOMPARE(run(chat->sendMessage("   ")).value, std::optional<bool>(false));
    QCOMPARE(run(chat->sendGif("\t")).value, std::optional<bool>(false));
    QCOMPARE(run(chat->sendFile(" ")).value, std::optional<bool>(false));
    QCOMPARE(run(chat->addReaction(1, " ")).value, std::optional<bool>(false));
    // A message id of 0 is refused even though the emoji is a valid one, and the negative id below
    // is refused the same way.
    QCOMPARE(run(chat->addReaction(0, "👍")).value, std::optional<bool>(false));
    QCOMPARE(run(chat->removeReaction(-1, "👍")).value, std::optional<bool>(false));
    QCOMPARE(run(chat->editMessage(1, "  ")).value, std::optional<bool>(false));
    QCOMPARE(run(chat->deleteMessage(0)).value, std::optional<bool>(false));
    // The third argument is the user id (5 stands for "Me" in the toggle rows), and 0 is refused
    // here too.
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

// Text and GIF sends go through the same path and differ only in the "type" field of the body.
void TestChatActions::sendPublishesSendingThenList()
{
    QFETCH(bool, gif);
    HolderFixture f;
    auto chat = openChat(f, {messageJson(1, "a")});
    // The POST is accepted with server id 2. Every later list request then returns messages 1 and
    // 2, so the refetch after the send already includes the new message.
    f.server.enqueue(postMessage(), Answer::data({{"message_id", 2}}));
    f.server.always(getMessages(),
                    Answer::data(messagesData({messageJson(1, "a"), messageJson(2, "b")})));
    ChatLog log(chat.get());
    const auto outcome =
        run(gif ? chat->sendGif("  https://g/x.gif ") : chat->sendMessage("  привет  "));
    QCOMPARE(outcome.value, std::optional<bool>(true));
    // Both inputs were padded with spaces, so the expected content shows that they are trimmed
    // before sending. No reply id was given, so the body has no replied_to key.
    const QJsonObject body = f.server.request(0).json();
    QCOMPARE(body.value("type").toString(), gif ? QStringLiteral("gif") : QStringLiteral("text"));
    QCOMPARE(body.value("content").toString(),
             gif ? QStringLiteral("https://g/x.gif") : QStringLiteral("привет"));
    QVERIFY(!body.contains("replied_to"));
    QCOMPARE(log.size(), 3); // sending, accepted, the fetched list
    // The first state holds an in-flight pending entry, and the second state has already swapped
    // in the server's message id 2.
    QVERIFY(log.states().at(0).pending().first().inFlight());
    QCOMPARE(log.states().at(1).pending().first().messageId, 2);
    QVERIFY(log.states().at(0).isSending());
    QVERIFY(!chat->state().isSending());
    QCOMPARE(ids(chat->state()), (QList<qint64>{1, 2}));
}

// A server error is shown as its message followed by the status code in brackets, for example 403
// gives "Вы не участник комнаты [403]".
void TestChatActions::sendFailureShowsFormattedError()
{
    HolderFixture f;
    auto chat = openChat(f, {messageJson(1, "a")});
    f.server.enqueue(postMessage(), Answer::error("Вы не участник комнаты", 403));
    QCOMPARE(run(chat->sendMessage("hi")).value, std::optional<bool>(false));
    QCOMPARE(chat->state().error(), std::optional<QString>("Вы не участник комнаты [403]"));
    QVERIFY(!chat->state().isSending());
    QCOMPARE(ids(chat->state()), QList<qint64>{1});
    // A failed send does not fetch the list again.
    QCOMPARE(f.server.requestsMatching(getMessages()).size(), 0);
}

void TestChatActions::secondQuickSendWins_data()
{
    QTest::addColumn<bool>("firstFails");
    QTest::newRow("first succeeds late") << false;
    QTest::newRow("first fails late") << true;
}

// The first POST is held until the hold is released. Its answer is either id 2 or a failure, while
// the second POST gets id 3. The list served afterwards includes message 2 only when the first
// send succeeded.
void TestChatActions::secondQuickSendWins()
{
    QFETCH(bool, firstFails);
    HolderFixture f;
    auto chat = openChat(f, {messageJson(1, "a")});
    Hold hold;
    const Answer first = firstFails ? Answer::error("Сбой") : Answer::data({{"message_id", 2}});
    f.server.enqueue(postMessage(), first.heldBy(hold));
    f.server.enqueue(postMessage(), Answer::data({{"message_id", 3}}));
    const QJsonArray both{messageJson(1, "a"), messageJson(2, "one"), messageJson(3, "two")};
    const QJsonArray second{messageJson(1, "a"), messageJson(3, "two")};
    f.server.always(getMessages(), Answer::data(messagesData(firstFails ? second : both)));

    ChatLog log(chat.get());
    Started<bool> one(chat->sendMessage("one"));
    // This waits until the first POST has reached the server, so the second send starts while the
    // first is still in flight and the queued answers pair up in order.
    QVERIFY(f.server.waitForRequests(1));
    Started<bool> two(chat->sendMessage("two"));
    // The second send finishes first because the first one is still held.
    QVERIFY(two.wait());
    QCOMPARE(two.value(), true);
    // the first is still on its way: shown as pending, and the holder still sending
    QCOMPARE(chat->state().pending().size(), 1);
    QCOMPARE(chat->state().pending().first().value, QStringLiteral("one"));
    QVERIFY(chat->state().isSending());

    hold.release();
    QVERIFY(one.wait());
    // A delivered message is reported delivered even though the second send overtook it: a
    // false here made the screen show "Неизвестная ошибка" and put the text back.
    QCOMPARE(one.value(), !firstFails);
    QVERIFY(!chat->state().isSending());
    QCOMPARE(f.server.requestsMatching(getMessages()).size(), 1); // only the current send fetches
    if (firstFails) {
        // it stays in place, failed, with its own error, for "Повторить"
        QCOMPARE(chat->state().pending().size(), 1);
        QVERIFY(chat->state().pending().first().failed);
        QCOMPARE(chat->state().pending().first().error, QStringLiteral("Сбой"));
        QCOMPARE(chat->state().error(), std::optional<QString>("Сбой"));
    } else {
        // accepted (id 2) and already in the list the second send fetched
        QVERIFY(chat->state().pending().isEmpty());
        QVERIFY(!chat->state().error());
        QCOMPARE(ids(chat->state()), (QList<qint64>{1, 2, 3}));
    }
}

// The reload is served a list without message 2 while the POST that creates it is still held, so
// the send completes after a list that does not yet show it.
void TestChatActions::sendOvertakenByLoadStaysPendingUntilListed()
{
    HolderFixture f;
    auto chat = openChat(f, {messageJson(1, "a")});
    Hold hold;
    f.server.enqueue(postMessage(), Answer::data({{"message_id", 2}}).heldBy(hold));
    Started<bool> send(chat->sendMessage("два"));
    QVERIFY(f.server.waitForRequests(1));
    // a reload overtakes the send and fetches before the server has the message
    f.server.enqueue(getMessages(), Answer::data(messagesData({messageJson(1, "a")})));
    // The reload completes while the send is still waiting on the server.
    QVERIFY(run(chat->loadMessages()).done);
    hold.release();
    QVERIFY(send.wait());
    QCOMPARE(send.value(), true);
    QVERIFY(!chat->state().error());
    QVERIFY(!chat->state().isSending());
    // not in the list yet: the entry stays (marked sent) so the text does not vanish meanwhile
    QCOMPARE(ids(chat->state()), QList<qint64>{1});
    QCOMPARE(chat->state().pending().size(), 1);
    QCOMPARE(chat->state().pending().first().messageId, 2);
    // the next list that holds it takes its place
    f.server.enqueue(getMessages(),
                     Answer::data(messagesData({messageJson(1, "a"), messageJson(2, "два")})));
    QVERIFY(run(chat->loadMessages()).done);
    QCOMPARE(ids(chat->state()), (QList<qint64>{1, 2}));
    QVERIFY(chat->state().pending().isEmpty());
}

// Answer::dropped makes the first send fail at the connection, and the second argument makes the
// send a reply to message 1.
void TestChatActions::failedSendIsRetriedInPlace()
{
    HolderFixture f;
    auto chat = openChat(f, {messageJson(1, "a")});
    f.server.enqueue(postMessage(), Answer::dropped());
    QCOMPARE(run(chat->sendMessage("снова", 1)).value, std::optional<bool>(false));
    QCOMPARE(chat->state().pending().size(), 1);
    const chat::PendingSend failed = chat->state().pending().first();
    QVERIFY(failed.failed && !failed.error.isEmpty());
    // The failed entry keeps its reply target, so the retry below can send it the same way.
    QCOMPARE(failed.repliedTo, std::optional<qint64>(1));

    f.server.enqueue(postMessage(), Answer::data({{"message_id", 2}}));
    f.server.enqueue(getMessages(),
                     Answer::data(messagesData({messageJson(1, "a"), messageJson(2, "снова")})));
    // retrySend finds the entry by its local id, sends it again and, on success, refetches the
    // list, where message 2 replaces the entry.
    QCOMPARE(run(chat->retrySend(failed.localId)).value, std::optional<bool>(true));
    QVERIFY(chat->state().pending().isEmpty());
    QVERIFY(!chat->state().error());
    QCOMPARE(ids(chat->state()), (QList<qint64>{1, 2}));
    // the same text went out again, still as the answer to message 1
    const QJsonObject body = f.server.requestsMatching(postMessage()).last().json();
    QCOMPARE(body.value("content").toString(), QStringLiteral("снова"));
    QCOMPARE(body.value("replied_to").toInteger(), 1);
    // a retry of an entry that is not failed does nothing
    QCOMPARE(run(chat->retrySend(failed.localId)).value, std::optional<bool>(false));

    // a failed entry can also be dropped
    f.server.enqueue(postMessage(), Answer::error("Сбой"));
    // value_or(true) makes the check fail if the send produced no value at all, and not only if it
    // returned true.
    QVERIFY(!run(chat->sendMessage("прочь")).value.value_or(true));
    // Dropping a failed entry removes it from pending without any request.
    chat->cancelSend(chat->state().pending().first().localId);
    QVERIFY(chat->state().pending().isEmpty());
}

// A 512 KiB file is large enough that the upload progress moves in several steps before the held
// answer is released.
void TestChatActions::uploadReportsProgressAndCancels()
{
    HolderFixture f;
    auto chat = openChat(f, {messageJson(1, "a")});
    QTemporaryDir dir;
    const QString path = dir.filePath("big.bin");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(512 * 1024, 'x'));
    file.close();

    // The answer waits until the whole body has arrived: by then the progress reached the end.
    Hold hold;
    f.server.enqueue(Match::action("POST", "upload"),
                     Answer::data({{"url", "/u/big.bin"}}).heldBy(hold));
    ChatLog log(chat.get());
    Started<bool> upload(chat->sendFile(path));
    // waiting() reaching 1 means the upload request has reached the server and its answer is now
    // held.
    QVERIFY(spinUntil([&] { return hold.waiting() == 1; }));
    QVERIFY(spinUntil([&] {
        const auto &p = chat->state().pending();
        return !p.isEmpty() && p.first().bytesSent > 0;
    }));
    // bytesTotal is checked as at least the file size, because the request body can be larger than
    // the file itself.
    const chat::PendingSend entry = chat->state().pending().first();
    QCOMPARE(entry.kind, chat::PendingSend::Kind::File);
    QCOMPARE(entry.fileName, QStringLiteral("big.bin"));
    QVERIFY(entry.bytesTotal >= 512 * 1024);
    QVERIFY(entry.inFlight() && chat->state().isSending());
    // fewer states than packets: one per whole per cent at most
    QVERIFY2(log.size() <= 102, qPrintable(QString::number(log.size())));

    // Cancelled: the entry goes, nothing is reported as an error, no message is sent.
    chat->cancelSend(entry.localId);
    QVERIFY(upload.wait());
    QCOMPARE(upload.value(), false);
    QVERIFY(chat->state().pending().isEmpty());
    QVERIFY(!chat->state().isSending());
    QVERIFY(!chat->state().error());
    // The hold is released only after the cancel. The spin gives any late answer a chance to be
    // handled, and since no message POST follows, the cancel really did stop the send.
    hold.release();
    spin(10);
    QCOMPARE(f.server.requestsMatching(postMessage()).size(), 0);
}

// The upload and the message POST are each answered once, and the list refetch is served with
// message 2 as an image whose content is the uploaded URL.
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
    // The path is padded with spaces and should be trimmed before the file is opened.
    QCOMPARE(run(chat->sendFile(" " + path + " ")).value, std::optional<bool>(true));
    // Request 0 is the upload and request 1 is the message POST, whose type for this .png file is
    // "image".
    QCOMPARE(f.server.request(1).json().value("type").toString(), QStringLiteral("image"));
    QVERIFY(log.states().first().isSending());
    QVERIFY(!chat->state().isSending());
    QCOMPARE(ids(chat->state()), (QList<qint64>{1, 2}));
    QVERIFY(logs.has("📤 Uploading file: " + path));
    QVERIFY(logs.has("✅ File uploaded"));
}

// For a file that does not exist, one state carrying the error is published and no request is
// sent.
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

// The file is empty and the upload answer has no "url" field, and that missing field is the
// failure under test.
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
    // The log line adds an "Exception: " prefix that the state's error does not have.
    QVERIFY(logs.has("❌ File upload error: Exception: Сервер не вернул URL загруженного файла"));
}

// User 5 ("Me") is the one toggling. Only the row where a 👍 by user 5 exists removes the reaction;
// the same emoji from another user or a different emoji of mine both lead to adding one.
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
    // Only the request that matches the expected method is queued, so a wrong choice between
    // adding and removing goes unanswered and the toggle cannot return true.
    f.server.enqueue(Match::action(removes ? "DELETE" : "POST", "reactions"), Answer::data());
    f.server.always(getMessages(), Answer::data(messagesData(withReactions({}))));
    ChatLog log(chat.get());
    // The emoji is padded with spaces, and the request checks below show it arrives trimmed.
    QCOMPARE(run(chat->toggleReaction(1, " 👍 ", 5)).value, std::optional<bool>(true));

    const RecordedRequest request = f.server.request(0);
    QCOMPARE(request.method, removes ? QByteArray("DELETE") : QByteArray("POST"));
    // Removal sends its fields as query parameters, while adding sends them as a JSON body.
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
    // Message 42 is not in the opened list, so the toggle gives up before any request is made.
    QCOMPARE(run(chat->toggleReaction(42, "👍", 5)).value, std::optional<bool>(false));
    QCOMPARE(f.server.requestCount(), 0);
}

// The first edit fails and sets the error, then the second succeeds against a list where message 1
// carries edited_at.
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
    // The content " b " is sent trimmed as "b".
    QCOMPARE(edit.body, QByteArray(R"({"message_id":1,"content":"b"})"));
    QVERIFY(!chat->state().error()); // a success clears the error
    QVERIFY(chat->state().messages().first().isEdited());
}

void TestChatActions::deleteMessageWithoutFetch()
{
    HolderFixture f;
    const QJsonObject file = messageJson(
        1, "/u/a.pdf",
        {{"type", "file"},
         {"file_url", "/u/a.pdf"},
         {"file_name", "a.pdf"},
         {"file_size", 10},
         {"reactions", QJsonArray{reactionJson("👍", 8, "Bob")}}});
    // The last argument sets a 5 ms polling interval, so polls run during the test.
    auto chat = openChat(f, {file, messageJson(2, "b")}, 5ms);
    f.server.enqueue(Match::action("DELETE", "messages"), Answer::data());
    const QJsonArray marked{messageJson(1, "", {{"type", "deleted"}}), messageJson(2, "b")};
    // Polls wait at the server until the delete has been published, so that none can show the
    // mark first.
    Hold polls;
    // Every poll returns message 1 marked as deleted, but is held back so that no poll can publish
    // the mark before the delete does.
    f.server.always(getMessages(), Answer::data(messagesData(marked)).heldBy(polls));
    ChatLog log(chat.get());
    QCOMPARE(run(chat->deleteMessage(1)).value, std::optional<bool>(true));
    const QList<RecordedRequest> deletes =
        f.server.requestsMatching(Match::action("DELETE", "messages"));
    QCOMPARE(deletes.size(), 1);
    // a poll may be recorded first: read the delete itself
    QCOMPARE(deletes.first().queryValue("message_id"), std::optional<QString>("1"));
    // The message stays in its place as the deleted mark, as the server now shows it; it used
    // to vanish and come back with the next poll.
    QCOMPARE(ids(chat->state()), (QList<qint64>{1, 2}));
    const models::Message &gone = chat->state().messages().first();
    QVERIFY(gone.isDeleted() && gone.content.isEmpty() && !gone.fileUrl && !gone.fileName &&
            !gone.fileSize && gone.reactions.isEmpty() && !gone.isEdited());
    QCOMPARE(log.size(), 1);
    // the polls that follow bring the same list: nothing more is published
    polls.release();
    // Once the held polls are released, waiting for four recorded requests makes sure several
    // polls have come back after the delete.
    QVERIFY(f.server.waitForRequests(4));
    spin(10);
    // The polls brought the same list that is already shown, so no new state was published.
    QCOMPARE(log.size(), 1);

    f.server.enqueue(Match::action("DELETE", "messages"), Answer::error("Нельзя"));
    // A failed delete leaves message 2 in place and not marked, and shows the server's text as the
    // error.
    QCOMPARE(run(chat->deleteMessage(2)).value, std::optional<bool>(false));
    QCOMPARE(ids(chat->state()), (QList<qint64>{1, 2}));
    QVERIFY(!chat->state().messages().last().isDeleted());
    QCOMPARE(chat->state().error(), std::optional<QString>("Нельзя"));
}

void TestChatActions::clearMessages()
{
    HolderFixture f;
    auto chat = openChat(f, {messageJson(1, "a")});
    f.server.enqueue(Match::action("DELETE", "messages"), Answer::data());
    LogCapture logs;
    // The clear is expected to return with no error raised and to empty the message list.
    const auto outcome = run(chat->clearMessages());
    QVERIFY(outcome.done && !outcome.error);
    QVERIFY(chat->state().messages().isEmpty());
    // The request names the room through the "code" query parameter, which is "room1" for this
    // fixture's chat.
    QCOMPARE(f.server.request(0).queryValue("code"), std::optional<QString>("room1"));
    QVERIFY(logs.has("🧹 ROOM: room1"));
    QVERIFY(logs.has("✅ CHAT CLEARED"));
}

// The failure reaches the caller as an error, and polling still runs afterwards.
void TestChatActions::failingClearRaisesAndPollingContinues()
{
    HolderFixture f;
    auto chat = openChat(f, {messageJson(1, "a")}, 5ms);
    f.server.enqueue(Match::action("DELETE", "messages"), Answer::error("Только в личных чатах"));
    LogCapture logs;
    const auto outcome = run(chat->clearMessages());
    QVERIFY(outcome.done);
    // errorMessage() returns the server's text without the "Exception: " prefix that the log line
    // below shows.
    QCOMPARE(outcome.errorMessage(), QStringLiteral("Только в личных чатах"));
    QCOMPARE(chat->state().error(), std::optional<QString>("Только в личных чатах"));
    QCOMPARE(ids(chat->state()), QList<qint64>{1});
    QVERIFY(logs.has("❌ CLEAR CHAT ERROR: Exception: Только в личных чатах"));

    // The messages-loading flag is down again: polls fetch and publish a change.
    f.server.always(getMessages(), Answer::data(messagesData({messageJson(7, "new")})));
    QVERIFY(spinUntil([&] { return ids(chat->state()) == QList<qint64>{7}; }));
}

// After dispose, each action returns false or finishes without error, and none of them sends a
// request.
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
    // Clearing after dispose still reports done with no error, even though nothing is sent.
    QVERIFY(clear.done && !clear.error);
    QVERIFY(run(chat->markMessagesRead()).done);
    QCOMPARE(f.server.requestCount(), 0);
}

QTEST_GUILESS_MAIN(TestChatActions)
#include "tst_chat_actions.moc"
