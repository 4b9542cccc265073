// ChatNotifier's loading and polling against a scripted server: the first load, the change
// test that decides whether a poll publishes, and the guards that drop late results.

#include "chat_test_kit.h"

#include <QJsonDocument>
#include <QTest>

using namespace zelto;
using namespace zelto::test;
using chat::ChatNotifier;
using chat::ChatNotifierTestAccess;
using chat::ChatState;

// Registers the response type with Qt's metatype system so it can be a QTest data column, as in
// pollAnswerIsReadOnlyWhenItsBytesChange_data.
Q_DECLARE_METATYPE(zelto::api::ApiClient::Response)

namespace {

// Messages with ids 1 and 2, oldest first: the list most cases open the chat with, and the list
// scripted polls send back when the answer must look unchanged.
QJsonArray twoMessages()
{
    return {messageJson(1, "привет"), messageJson(2, "как дела?")};
}

} // namespace

// Each private slot is one QTest case; a slot ending in _data supplies the rows for the slot of
// the same name without that suffix.
class TestChatNotifier : public QObject
{
    Q_OBJECT

private slots:
    void copyWithRules();
    void creationLoadsRoomMessagesAndMarksRead();
    void roomNotListedKeepsRoomNone();
    void emptyCodeLoadsAndPollsNothing();
    void loadFailureShowsFormattedError();
    void messagesChanged_data();
    void messagesChanged();
    void reactionsEqual_data();
    void reactionsEqual();
    void identicalPollPublishesNothing();
    void pollAnswerIsReadOnlyWhenItsBytesChange_data();
    void pollAnswerIsReadOnlyWhenItsBytesChange();
    void failedPollAnswerIsNeverKept();
    void changedPollPublishesOnlyMessages();
    void failingPollLeavesStateAndLogsNothing();
    void loadMessagesDuringPollDoesNothing();
    void loadOvertakenByActionIsDropped();
    void loadRoomAndMessagesOvertakenIsDropped();
    void pollOfStoppedGenerationIsDropped();
    void disposeStopsPublishingAndPolling();
    void roomArrivesWhenFirstLoadIsOvertaken();
    void refreshLoadsTheRoomWhileItIsUnknown();
    void pollBringsTheRoomAfterAFailedFirstLoad();
    void viewedChatMarksArrivalsRead_data();
    void viewedChatMarksArrivalsRead();
    void refusedRoomStopsPolling();
    void olderPagesComeBeforeTheList();
    void pollKeepsOlderHistory();
};

namespace {

// Messages first..last (ids), oldest first.
QJsonArray range(int first, int last)
{
    // Returns an empty array when first > last; range(61, 110) gives 50 messages, the page size
    // the notifier asks for (limit=50, checked in creationLoadsRoomMessagesAndMarksRead).
    QJsonArray list;
    for (int id = first; id <= last; ++id)
        list.append(messageJson(id, QStringLiteral("m%1").arg(id)));
    return list;
}

} // namespace

// Checks ChatState's rules: the default state is empty, copyWith keeps every field it is not
// given, and identity is kept apart from value equality.
void TestChatNotifier::copyWithRules()
{
    const ChatState initial;
    QVERIFY(!initial.room() && initial.messages().isEmpty() && !initial.isLoading() &&
            !initial.isSending() && !initial.error());
    const ChatState failed = initial.copyWith({.isSending = true, .error = QStringLiteral("e")});
    const ChatState kept = failed.copyWith({.isLoading = true});
    QVERIFY(kept.isLoading() && kept.isSending());
    QCOMPARE(kept.error(), std::optional<QString>("e"));
    // clearError wins even when a new error is passed in the same call.
    QVERIFY(!kept.copyWith({.error = QStringLiteral("f"), .clearError = true}).error());
    // Copies share one object; every copyWith makes a new one, even with equal values.
    const ChatState copy = kept;
    QVERIFY(copy.isSameObject(kept));
    // The other cases rely on these two checks: isSameObject tests identity, so a state that is
    // still the same object proves nothing was published, while == would also match a fresh equal
    // copy.
    QVERIFY(!kept.copyWith({}).isSameObject(kept));
    QCOMPARE(kept.copyWith({}), kept);
}

// The first load asks for the room list and the messages, then marks the room read; the scripted
// answers are taken in the order they were queued.
void TestChatNotifier::creationLoadsRoomMessagesAndMarksRead()
{
    HolderFixture f;
    f.server.enqueue(Match::action("GET", "rooms"),
                     Answer::data(roomsData({roomJson("a"), roomJson("room1", "Комната")})));
    f.server.enqueue(getMessages(), Answer::data(messagesData(twoMessages())));
    f.server.enqueue(markRead(), Answer::data());
    LogCapture logs;
    ChatNotifier chat("room1", f.settings(), &f.store, NoPolling);
    // Loading is set inside the constructor, before any answer has come, and isPolling is already
    // true even with NoPolling passed.
    QVERIFY(chat.state().isLoading());
    QVERIFY(chat.isPolling());
    // ChatLog records only publications made after it is attached; one entry means the room and
    // the messages reach the state together, not in two steps.
    ChatLog log(&chat);
    // The read-mark log line is the last step of the first load, so waiting for it means the whole
    // load has ended.
    QVERIFY(spinUntil([&] { return logs.has("👁️ CHAT MARKED AS READ: room1"); }));

    QCOMPARE(log.size(), 1);
    QCOMPARE(chat.state().room()->displayName(), QStringLiteral("Комната"));
    QCOMPARE(ids(chat.state()), (QList<qint64>{1, 2}));
    QCOMPARE(chat.state().lastMessageId(), 2);
    QVERIFY(!chat.state().isLoading());
    // the room list and the messages are asked for together
    const auto fetches = f.server.requestsMatching(getMessages());
    QCOMPARE(fetches.size(), 1);
    QCOMPARE(fetches.first().queryValue("code"), std::optional<QString>("room1"));
    QCOMPARE(fetches.first().queryValue("limit"), std::optional<QString>("50"));
    QCOMPARE(f.server.requestsMatching(markRead()).size(), 1);
    QVERIFY(logs.has("🔄 Polling комнат запущен"));
}

// A room code missing from the room list leaves room() empty but still shows the messages; a
// failed read mark goes only to the log, with an "Exception: " prefix before the server's message.
void TestChatNotifier::roomNotListedKeepsRoomNone()
{
    HolderFixture f;
    f.server.enqueue(Match::action("GET", "rooms"), Answer::data(roomsData({roomJson("a")})));
    f.server.enqueue(getMessages(), Answer::data(messagesData(twoMessages())));
    f.server.always(markRead(), Answer::error("нет"));
    LogCapture logs;
    ChatNotifier chat("room1", f.settings(), &f.store, NoPolling);
    QVERIFY(spinUntil([&] { return !logs.linesStartingWith("❌ MARK READ ERROR: ").isEmpty(); }));
    QVERIFY(!chat.state().room());
    QCOMPARE(ids(chat.state()), (QList<qint64>{1, 2}));
    QVERIFY(!chat.state().error()); // a failed read mark is only logged
    QVERIFY(logs.has("❌ MARK READ ERROR: Exception: нет"));
}

void TestChatNotifier::emptyCodeLoadsAndPollsNothing()
{
    HolderFixture f;
    // An empty code sends nothing, even with a 2 ms interval over 30 ms of spinning, yet isPolling
    // still reports true.
    ChatNotifier chat("", f.settings(), &f.store, 2ms);
    const ChatState initial = chat.state();
    ChatLog log(&chat);
    spin(30);
    QVERIFY(chat.isPolling());
    QCOMPARE(f.server.requestCount(), 0);
    QVERIFY(log.states().isEmpty());
    QVERIFY(chat.state().isSameObject(initial));
    // loadMessages on an empty code completes without a request.
    QVERIFY(run(chat.loadMessages()).done);
    QCOMPARE(f.server.requestCount(), 0);
}

// A failed room list fails the whole first load: its error text is the server message followed by
// the status code in brackets.
void TestChatNotifier::loadFailureShowsFormattedError()
{
    HolderFixture f;
    f.server.enqueue(Match::action("GET", "rooms"), Answer::error("Нет доступа к комнате", 403));
    ChatNotifier chat("room1", f.settings(), &f.store, NoPolling);
    QVERIFY(spinUntil([&] { return !chat.state().isLoading(); }));
    QCOMPARE(chat.state().error(), std::optional<QString>("Нет доступа к комнате [403]"));
    // the messages asked for alongside are not shown, and nothing is marked read
    QCOMPARE(chat.state().messageCount(), 0);
    QCOMPARE(f.server.requestsMatching(markRead()).size(), 0);

    // loadMessages clears the error and shows the list.
    f.server.enqueue(getMessages(), Answer::data(messagesData(twoMessages())));
    ChatLog log(&chat);
    QVERIFY(run(chat.loadMessages()).done);
    // Two publications: the first sets loading and clears the old error, the second carries the
    // list.
    QCOMPARE(log.size(), 2);
    QVERIFY(log.states().at(0).isLoading() && !log.states().at(0).error());
    QCOMPARE(ids(chat.state()), (QList<qint64>{1, 2}));
    QVERIFY(!chat.state().isLoading());
}

void TestChatNotifier::messagesChanged_data()
{
    // Each row gives the type of the shown message 1, the fetched record that replaces it, and
    // whether the two lists should count as changed.
    QTest::addColumn<QString>("shownType");
    QTest::addColumn<QJsonObject>("fetched");
    QTest::addColumn<bool>("changed");
    // Builds message 1 "hello" with the given fields added or overridden.
    auto with = [](const QJsonObject &extra) { return messageJson(1, "hello", extra); };

    QTest::newRow("identical") << "text" << with({}) << false;
    // the author's new nick or avatar must reach the list (it stayed stale before)
    QTest::newRow("nick") << "text" << with({{"nick", "Другое имя"}}) << true;
    QTest::newRow("avatar") << "text" << with({{"avatar", "a.png"}}) << true;
    // Author id, reply target and creation time are left out of the comparison, so changes to them
    // alone publish nothing.
    QTest::newRow("author id, reply, time")
        << "text" << with({{"user_id", 99}, {"replied_to", 4}, {"created_at", "2030-01-01"}})
        << false;
    // Among type changes these rows count only a move into or out of "deleted"; image to file is
    // not a change.
    QTest::newRow("image to file") << "image" << with({{"type", "file"}}) << false;
    QTest::newRow("text to deleted") << "text" << with({{"type", "deleted"}}) << true;
    QTest::newRow("deleted to text") << "deleted" << with({}) << true;
    QTest::newRow("id") << "text" << messageJson(2, "hello") << true;
    QTest::newRow("content") << "text" << with({{"content", "hello!"}}) << true;
    QTest::newRow("edited") << "text" << with({{"edited_at", "2024-05-01 11:00:00"}}) << true;
    QTest::newRow("file url") << "text" << with({{"file_url", "/f"}}) << true;
    QTest::newRow("file name") << "text" << with({{"file_name", "f.txt"}}) << true;
    // An absent file size and a size of zero differ, so the size is compared as an optional value,
    // not as a number that defaults to 0.
    QTest::newRow("file size none to zero") << "text" << with({{"file_size", 0}}) << true;
    QTest::newRow("reaction added")
        << "text" << with({{"reactions", QJsonArray{reactionJson("👍", 7, "Ann")}}}) << true;
}

void TestChatNotifier::messagesChanged()
{
    QFETCH(QString, shownType);
    QFETCH(QJsonObject, fetched);
    QFETCH(bool, changed);
    HolderFixture f;
    ChatNotifier chat("", f.settings(), &f.store, NoPolling);
    // The identical tail message 3 makes both lists two long, so the row's verdict comes only from
    // message 1.
    const QJsonObject tail = messageJson(3, "tail");
    ChatNotifierTestAccess::show(
        chat, messageList({messageJson(1, "hello", {{"type", shownType}}), tail}));
    QCOMPARE(ChatNotifierTestAccess::messagesChanged(chat, messageList({fetched, tail})), changed);
    // A list of another length always counts as changed.
    QVERIFY(ChatNotifierTestAccess::messagesChanged(chat, messageList({fetched})));
}

void TestChatNotifier::reactionsEqual_data()
{
    // The shown reactions are 👍 by user 7 "Ann" then ❤️ by user 8 "Bob"; each row changes one
    // thing about them.
    QTest::addColumn<QJsonArray>("fetched");
    QTest::addColumn<bool>("changed");
    const QJsonObject like = reactionJson("👍", 7, "Ann");
    const QJsonObject heart = reactionJson("❤️", 8, "Bob");
    QTest::newRow("same") << QJsonArray{like, heart} << false;
    // Reactions are compared in order, so a reordered list counts as changed.
    QTest::newRow("order") << QJsonArray{heart, like} << true;
    QTest::newRow("one less") << QJsonArray{like} << true;
    QTest::newRow("reacting user") << QJsonArray{like, reactionJson("❤️", 9, "Bob")} << true;
    QTest::newRow("reacting nick") << QJsonArray{like, reactionJson("❤️", 8, "Robert")} << true;
    QTest::newRow("emoji") << QJsonArray{like, reactionJson("🔥", 8, "Bob")} << true;
}

void TestChatNotifier::reactionsEqual()
{
    QFETCH(QJsonArray, fetched);
    QFETCH(bool, changed);
    HolderFixture f;
    ChatNotifier chat("", f.settings(), &f.store, NoPolling);
    const QJsonArray shown{reactionJson("👍", 7, "Ann"), reactionJson("❤️", 8, "Bob")};
    ChatNotifierTestAccess::show(chat, messageList({messageJson(1, "hi", {{"reactions", shown}})}));
    QCOMPARE(ChatNotifierTestAccess::messagesChanged(
                 chat, messageList({messageJson(1, "hi", {{"reactions", fetched}})})),
             changed);
}

// With a 5 ms interval and a server that always sends the same bytes, later polls neither publish
// nor parse their answer.
void TestChatNotifier::identicalPollPublishesNothing()
{
    HolderFixture f;
    auto chat = openChat(f, twoMessages(), 5ms);
    f.server.always(getMessages(), Answer::data(messagesData(twoMessages())));
    // A poll that came before the first load ended reads its answer, and the one after the
    // load's page reads it again. Polls run one at a time: by the second request after the
    // opening, the first has been taken.
    QVERIFY(f.server.waitForRequests(2));
    // pollAnswersRead counts the poll answers that were parsed; at least one has been read by this
    // point.
    const int readBefore = ChatNotifierTestAccess::pollAnswersRead(*chat);
    QVERIFY(readBefore >= 1);
    f.server.clearRequests();
    const ChatState before = chat->state();
    ChatLog log(chat.get());
    // Three more polls after clearing: none may publish, replace the state, or raise the read
    // count.
    QVERIFY(f.server.waitForRequests(3));
    spin(10);
    QVERIFY(log.states().isEmpty());
    QVERIFY(chat->state().isSameObject(before));
    // no later answer was read: the server sends the same bytes every time
    QCOMPARE(ChatNotifierTestAccess::pollAnswersRead(*chat), readBefore);
}

namespace {

// Builds a raw success response around the messages; the format and content type can vary so the
// bytes or header change while the records stay the same.
api::ApiClient::Response messagesAnswer(const QJsonArray &messages,
                                        QJsonDocument::JsonFormat format = QJsonDocument::Compact,
                                        QByteArray contentType = "application/json")
{
    // The envelope mirrors the server's shape: a success flag and the payload under "data".
    const QJsonObject envelope{{"success", true}, {"data", messagesData(messages)}};
    return {200, contentType, QJsonDocument(envelope).toJson(format)};
}

} // namespace

void TestChatNotifier::pollAnswerIsReadOnlyWhenItsBytesChange_data()
{
    // second is the answer taken after a first one carrying twoMessages(); read and published give
    // the expected outcome for it.
    QTest::addColumn<api::ApiClient::Response>("second");
    QTest::addColumn<bool>("shownMeanwhile"); // something else published a list in between
    QTest::addColumn<bool>("read");
    QTest::addColumn<bool>("published");
    const api::ApiClient::Response first = messagesAnswer(twoMessages());
    QTest::newRow("same bytes") << first << false << false << false;
    // A different status with the same body and content type is not read again: the status is not
    // part of the comparison.
    QTest::newRow("same bytes, other status") << api::ApiClient::Response{203, first.contentType,
                                                                          first.body}
                                              << false << false << false;
    // Reindented JSON is different bytes, so it is parsed, but the records equal the shown list
    // and nothing is published.
    QTest::newRow("same records, other bytes")
        << messagesAnswer(twoMessages(), QJsonDocument::Indented) << false << true << false;
    QTest::newRow("changed") << messagesAnswer({messageJson(1, "привет"), messageJson(2, "ну?")})
                             << false << true << true;
    // The same bytes decoded as Latin-1 turn the Cyrillic text into other characters, so the
    // content type is part of the comparison and the records change.
    QTest::newRow("same bytes, other charset")
        << messagesAnswer(twoMessages(), QJsonDocument::Compact,
                          "application/json; charset=iso-8859-1")
        << false << true << true;
    // Once another list has been shown, the last answer no longer matches what is displayed, so
    // the same bytes are read and published again.
    QTest::newRow("same bytes, list shown meanwhile") << first << true << true << true;
}

void TestChatNotifier::pollAnswerIsReadOnlyWhenItsBytesChange()
{
    QFETCH(api::ApiClient::Response, second);
    QFETCH(bool, shownMeanwhile);
    QFETCH(bool, read);
    QFETCH(bool, published);
    HolderFixture f;
    ChatNotifier chat("", f.settings(), &f.store, NoPolling); // loads and polls nothing itself
    // The first answer publishes, since the shown list starts out empty.
    QVERIFY(ChatNotifierTestAccess::takePollAnswer(chat, messagesAnswer(twoMessages())));
    QCOMPARE(ChatNotifierTestAccess::pollAnswersRead(chat), 1);
    if (shownMeanwhile)
        ChatNotifierTestAccess::show(chat, messageList({messageJson(1, "привет")}));
    const ChatState before = chat.state();

    QCOMPARE(ChatNotifierTestAccess::takePollAnswer(chat, second), published);
    QCOMPARE(ChatNotifierTestAccess::pollAnswersRead(chat), read ? 2 : 1);
    // A publication replaces the state object, so "not the same object" equals "published".
    QCOMPARE(!chat.state().isSameObject(before), published);
    if (published)
        QCOMPARE(chat.state().messages(), api::ApiClient::readMessages(second));
    // and once taken, the same bytes again are not read
    QVERIFY(!ChatNotifierTestAccess::takePollAnswer(chat, second));
    QCOMPARE(ChatNotifierTestAccess::pollAnswersRead(chat), read ? 2 : 1);
}

void TestChatNotifier::failedPollAnswerIsNeverKept()
{
    HolderFixture f;
    ChatNotifier chat("", f.settings(), &f.store, NoPolling);
    const api::ApiClient::Response good = messagesAnswer(twoMessages());
    // A refusal with the error envelope and status 403.
    const api::ApiClient::Response refused{
        403, "application/json",
        R"({"success":false,"error":{"message":"Нет доступа","code":403}})"};
    QVERIFY(ChatNotifierTestAccess::takePollAnswer(chat, good));
    for (int i = 0; i < 2; ++i) {
        // A refused answer throws AppError each time and is counted as read, but it is never kept
        // as the last answer, so the same refusal is parsed again on the next try.
        QVERIFY_THROWS_EXCEPTION(AppError, ChatNotifierTestAccess::takePollAnswer(chat, refused));
        QCOMPARE(ChatNotifierTestAccess::pollAnswersRead(chat), 2 + i);
    }
    // the good answer is still the last one read
    QVERIFY(!ChatNotifierTestAccess::takePollAnswer(chat, good));
    QCOMPARE(ChatNotifierTestAccess::pollAnswersRead(chat), 3);
}

void TestChatNotifier::changedPollPublishesOnlyMessages()
{
    HolderFixture f;
    auto chat = openChat(f, twoMessages(), 5ms);
    // An error shown before the poll stays: the poll changes nothing but the list.
    f.server.enqueue(Match::action("POST", "reactions"), Answer::error("Слишком часто"));
    f.server.always(getMessages(), Answer::data(messagesData(twoMessages())));
    // value_or(true) makes the check pass only if the action returned a value and that value was
    // false.
    QVERIFY(!run(chat->addReaction(1, "👍")).value.value_or(true));
    QCOMPARE(chat->state().error(), std::optional<QString>("Слишком часто"));

    ChatLog log(chat.get());
    f.server.always(
        getMessages(),
        Answer::data(messagesData(
            {messageJson(1, "привет", {{"reactions", QJsonArray{reactionJson("👍", 8, "Bob")}}}),
             messageJson(2, "как дела?")})));
    // The changed reactions on message 1 lead to exactly one publication; the later identical
    // polls add none.
    QVERIFY(spinUntil([&] { return log.size() >= 1; }));
    spin(20);
    QCOMPARE(log.size(), 1); // later identical polls publish nothing
    QCOMPARE(chat->state().messages().first().reactions.size(), 1);
    QCOMPARE(chat->state().error(), std::optional<QString>("Слишком часто"));
    QVERIFY(!chat->state().isLoading());
}

void TestChatNotifier::failingPollLeavesStateAndLogsNothing()
{
    HolderFixture f;
    auto chat = openChat(f, twoMessages(), 5ms);
    // Every poll now fails with status 500.
    f.server.always(getMessages(), Answer::error("Сбой", 500));
    const ChatState before = chat->state();
    ChatLog log(chat.get());
    LogCapture logs;
    QVERIFY(f.server.waitForRequests(3));
    spin(10);
    QVERIFY(log.states().isEmpty());
    QVERIFY(chat->state().isSameObject(before));
    // A failing poll leaves the state object as it was and writes no log line; any lines are
    // printed if the check fails.
    QVERIFY2(logs.lines().isEmpty(), qPrintable(logs.lines().join('\n')));
}

void TestChatNotifier::loadMessagesDuringPollDoesNothing()
{
    HolderFixture f;
    auto chat = openChat(f, twoMessages(), 5ms);
    // Hold parks the queued answer until release(), which keeps the poll's fetch in flight.
    Hold hold;
    f.server.enqueue(getMessages(),
                     Answer::data(messagesData({messageJson(1, "привет")})).heldBy(hold));
    QVERIFY(f.server.waitForRequests(1)); // the poll's fetch, now parked
    chat->stopPolling();                  // no further ticks; the parked fetch is now stale
    ChatLog log(chat.get());
    // While the poll's fetch is in flight, loadMessages returns at once: no request, no
    // publication.
    QVERIFY(run(chat->loadMessages()).done);
    QVERIFY(log.states().isEmpty());
    // The only request is the parked poll fetch.
    QCOMPARE(f.server.requestCount(), 1);

    // Once the poll's fetch has ended the flag is down again and loads run.
    hold.release();
    QVERIFY(spinUntil([&] { return hold.waiting() == 0; }));
    // Gives the ended poll time to finish before the next load is started.
    spin(5);
    f.server.enqueue(getMessages(), Answer::data(messagesData({messageJson(1, "привет")})));
    QVERIFY(run(chat->loadMessages()).done);
    QCOMPARE(ids(chat->state()), QList<qint64>{1});
}

void TestChatNotifier::loadOvertakenByActionIsDropped()
{
    HolderFixture f;
    auto chat = openChat(f, twoMessages());
    Hold hold;
    f.server.enqueue(getMessages(),
                     Answer::data(messagesData({messageJson(9, "stale")})).heldBy(hold));
    // Started begins the load without waiting for it; its fetch is parked by the hold.
    Started<void> load(chat->loadMessages());
    QVERIFY(f.server.waitForRequests(1));
    QVERIFY(chat->state().isLoading());

    f.server.enqueue(Match::action("DELETE", "messages"), Answer::data());
    // The delete runs and publishes while the load is still parked, which makes the load's result
    // stale.
    QCOMPARE(run(chat->deleteMessage(1)).value, std::optional<bool>(true));
    QVERIFY(chat->state().messages().first().isDeleted());

    ChatLog log(chat.get());
    hold.release();
    QVERIFY(load.wait());
    // The stale page of message 9 is dropped without a publication, and the deleted mark survives.
    QVERIFY(log.states().isEmpty());
    QCOMPARE(ids(chat->state()), (QList<qint64>{1, 2}));
    QVERIFY(chat->state().messages().first().isDeleted());
    QVERIFY(chat->state().isLoading()); // stays until a later publication changes it
}

void TestChatNotifier::loadRoomAndMessagesOvertakenIsDropped()
{
    HolderFixture f;
    auto chat = openChat(f, twoMessages());
    Hold hold;
    // The room list of this reload is parked and then fails.
    f.server.enqueue(Match::action("GET", "rooms"), Answer::error("late").heldBy(hold));
    Started<void> first(chat->loadRoomAndMessages());
    QVERIFY(f.server.waitForRequests(2)); // its room list (parked) and its messages
    f.server.enqueue(getMessages(), Answer::data(messagesData({messageJson(5, "new")})));
    // The newer load of message 5 finishes first and overtakes it.
    QVERIFY(run(chat->loadMessages()).done);
    ChatLog log(chat.get());
    hold.release();
    QVERIFY(first.wait());
    QVERIFY(log.states().isEmpty()); // its late failure shows no error
    QVERIFY(!chat->state().error());
    // The overtaken load's late failure leaves no error and does not replace message 5.
    QCOMPARE(ids(chat->state()), QList<qint64>{5});
}

void TestChatNotifier::pollOfStoppedGenerationIsDropped()
{
    HolderFixture f;
    auto chat = openChat(f, twoMessages(), 5ms);
    Hold hold;
    f.server.enqueue(getMessages(),
                     Answer::data(messagesData({messageJson(9, "stale")})).heldBy(hold));
    QVERIFY(f.server.waitForRequests(1));
    chat->stopPolling();
    // Polling restarted while the old generation's fetch is still parked.
    chat->startPolling(); // a new generation; its ticks skip while the old fetch runs
    ChatLog log(chat.get());
    hold.release();
    QVERIFY(spinUntil([&] { return hold.waiting() == 0; }));
    spin(5);
    // No publication may show the stale page of message 9 from the stopped generation.
    QVERIFY(std::none_of(log.states().cbegin(), log.states().cend(),
                         [](const ChatState &s) { return ids(s) == QList<qint64>{9}; }));
    chat->stopPolling();
}

void TestChatNotifier::disposeStopsPublishingAndPolling()
{
    HolderFixture f;
    auto chat = openChat(f, twoMessages(), 5ms);
    Hold hold;
    // Every poll answer is held and would publish a changed list if it got through.
    f.server.always(getMessages(),
                    Answer::data(messagesData({messageJson(9, "changed")})).heldBy(hold));
    QVERIFY(f.server.waitForRequests(1));
    ChatLog log(chat.get());
    // Dispose while a poll fetch is parked: isDisposed is set and polling is off at once.
    chat->dispose();
    QVERIFY(chat->isDisposed());
    QVERIFY(!chat->isPolling());
    hold.release();
    spin(40);
    QVERIFY(log.states().isEmpty());
    // The request count stays at 1 after 40 ms at a 5 ms interval, so no further tick ran.
    QCOMPARE(f.server.requestCount(), 1); // the timer is dead
    // Loads and actions after disposal do nothing.
    QVERIFY(run(chat->loadMessages()).done);
    // sendMessage reports false after disposal and sends nothing.
    QCOMPARE(run(chat->sendMessage("hi")).value, std::optional<bool>(false));
    QCOMPARE(f.server.requestCount(), 1);
}

void TestChatNotifier::roomArrivesWhenFirstLoadIsOvertaken()
{
    // The window was activated during the first load: a reload overtook it, and the room
    // record it alone brings was dropped, leaving "Загрузка..." for the rest of the run.
    HolderFixture f;
    Hold hold;
    f.server.enqueue(Match::action("GET", "rooms"),
                     Answer::data(roomsData({roomJson("room1", "Комната")})).heldBy(hold));
    f.server.always(getMessages(), Answer::data(messagesData(twoMessages())));
    f.server.always(markRead(), Answer::data());
    ChatNotifier chat("room1", f.settings(), &f.store, NoPolling);
    // waiting() == 1 means the first load's room list is now parked.
    QVERIFY(spinUntil([&] { return hold.waiting() == 1; }));
    // This load overtakes the first one and shows the messages while the room is still unknown.
    QVERIFY(run(chat.loadMessages()).done);
    QCOMPARE(ids(chat.state()), (QList<qint64>{1, 2}));
    QVERIFY(!chat.state().room());
    hold.release();
    // After release, the room from the overtaken first load still reaches the state, and the list
    // shown stays as it was.
    QVERIFY(spinUntil([&] { return chat.state().room().has_value(); }));
    QCOMPARE(chat.state().room()->displayName(), QStringLiteral("Комната"));
    QCOMPARE(ids(chat.state()), (QList<qint64>{1, 2}));
}

void TestChatNotifier::refreshLoadsTheRoomWhileItIsUnknown()
{
    HolderFixture f;
    // Answer::dropped makes the room list fail, so the first load ends with an error and no room.
    f.server.enqueue(Match::action("GET", "rooms"), Answer::dropped());
    ChatNotifier chat("room1", f.settings(), &f.store, NoPolling);
    QVERIFY(spinUntil([&] { return !chat.state().isLoading(); }));
    QVERIFY(chat.state().error() && !chat.state().room());
    f.server.clearRequests();

    // "Повторить" once the server is back: the room comes too, not only the messages
    f.server.enqueue(Match::action("GET", "rooms"),
                     Answer::data(roomsData({roomJson("room1", "Комната")})));
    f.server.always(getMessages(), Answer::data(messagesData(twoMessages())));
    f.server.always(markRead(), Answer::data());
    // refresh() while the room is unknown asks for the room list as well as the messages.
    QVERIFY(run(chat.refresh()).done);
    QVERIFY(spinUntil([&] { return chat.state().room().has_value(); }));
    QCOMPARE(chat.state().room()->displayName(), QStringLiteral("Комната"));
    QVERIFY(!chat.state().error());

    // with the room known, a refresh reloads only the messages
    f.server.clearRequests();
    QVERIFY(run(chat.refresh()).done);
    // With the room known, refresh sends one messages request and no room list request.
    QCOMPARE(f.server.requestsMatching(Match::action("GET", "rooms")).size(), 0);
    QCOMPARE(f.server.requestsMatching(getMessages()).size(), 1);
}

void TestChatNotifier::pollBringsTheRoomAfterAFailedFirstLoad()
{
    HolderFixture f;
    f.server.enqueue(Match::action("GET", "rooms"), Answer::dropped());
    f.server.enqueue(getMessages(), Answer::dropped());
    // The first load fails on both requests; with a 5 ms interval, the polls have to fetch the
    // room later.
    ChatNotifier chat("room1", f.settings(), &f.store, 5ms);
    QVERIFY(spinUntil([&] { return chat.state().error().has_value(); }));
    f.server.always(Match::action("GET", "rooms"),
                    Answer::data(roomsData({roomJson("room1", "Комната")})));
    f.server.always(getMessages(), Answer::data(messagesData(twoMessages())));
    QVERIFY(spinUntil([&] { return chat.state().room().has_value(); }));
    QCOMPARE(ids(chat.state()), (QList<qint64>{1, 2}));
    // once known, polls ask for the messages only
    f.server.clearRequests();
    // Three polls after the room became known: none of them asks for the room list.
    QVERIFY(f.server.waitForRequests(3));
    QCOMPARE(f.server.requestsMatching(Match::action("GET", "rooms")).size(), 0);
    chat.stopPolling();
}

void TestChatNotifier::viewedChatMarksArrivalsRead_data()
{
    // The row decides whether a viewer is attached to the chat before the new message arrives.
    QTest::addColumn<bool>("viewed");
    QTest::newRow("open on screen") << true;
    QTest::newRow("not shown") << false;
}

void TestChatNotifier::viewedChatMarksArrivalsRead()
{
    QFETCH(bool, viewed);
    HolderFixture f;
    auto chat = openChat(f, twoMessages(), 5ms);
    if (viewed)
        chat->attachViewer();
    f.server.always(markRead(), Answer::data());
    QJsonArray three = twoMessages();
    three.append(messageJson(3, "новое"));
    f.server.always(getMessages(), Answer::data(messagesData(three)));
    // A poll brings message 3, moving lastMessageId from 2 to 3.
    QVERIFY(spinUntil([&] { return chat->state().lastMessageId() == 3; }));
    spin(20); // further polls bring nothing new
    // Messages read while the chat is open no longer count as unread on the rooms list.
    QCOMPARE(f.server.requestsMatching(markRead()).size(), viewed ? 1 : 0);
    if (viewed) {
        chat->detachViewer(); // leaving the chat marks once more what came meanwhile
        // Detaching the viewer sends one more read mark, bringing the total to 2.
        QVERIFY(spinUntil([&] { return f.server.requestsMatching(markRead()).size() == 2; }));
    }
    chat->stopPolling();
}

void TestChatNotifier::refusedRoomStopsPolling()
{
    HolderFixture f;
    auto chat = openChat(f, twoMessages(), 5ms);
    // Every poll is refused with 403 after a successful opening.
    f.server.always(getMessages(), Answer::error("Вы не состоите в этой комнате", 403));
    // A 403 on a poll marks the chat as gone and stops polling; no request follows in the next 30
    // ms.
    QVERIFY(spinUntil([&] { return chat->state().isGone(); }));
    QVERIFY(!chat->isPolling());
    const int requests = f.server.requestCount();
    spin(30);
    QCOMPARE(f.server.requestCount(), requests);
    QCOMPARE(ids(chat->state()), (QList<qint64>{1, 2})); // the list shown stays

    // Other failures (server away, 500) keep polling.
    HolderFixture g;
    auto other = openChat(g, twoMessages(), 5ms);
    g.server.always(getMessages(), Answer::error("Сбой", 500));
    // Four polls failing with 500 leave polling on and the chat not gone.
    QVERIFY(g.server.waitForRequests(4));
    QVERIFY(other->isPolling() && !other->state().isGone());
    other->stopPolling();
}

void TestChatNotifier::olderPagesComeBeforeTheList()
{
    HolderFixture f;
    // A full first page (50 records) sets hasOlder; a short page clears it, as the checks further
    // down show.
    auto chat = openChat(f, range(61, 110)); // 110 messages, the newest 50 shown
    QVERIFY(chat->state().hasOlder());
    f.server.enqueue(getMessages(), Answer::data(messagesData(range(11, 60))));
    QVERIFY(run(chat->loadOlder()).done);
    // The offset is the number of messages already shown (50), with a page size of 50.
    QCOMPARE(f.server.request(0).queryValue("offset"), std::optional<QString>("50"));
    QCOMPARE(f.server.request(0).queryValue("limit"), std::optional<QString>("50"));
    // The older page goes in front: 50 + 50 = 100 messages, ids 11 to 110.
    QCOMPARE(chat->state().messageCount(), 100);
    QCOMPARE(chat->state().messages().first().id, 11);
    QCOMPARE(chat->state().lastMessageId(), 110);
    QVERIFY(chat->state().hasOlder() && !chat->state().isLoadingOlder());

    // Three messages arrived meanwhile: the page overlaps the shown ones, the overlap is
    // dropped; a short page is the start of the history.
    f.server.enqueue(getMessages(), Answer::data(messagesData(range(1, 13))));
    QVERIFY(run(chat->loadOlder()).done);
    // Offset 100 equals the count shown; with three newer messages on the server, the page
    // returned reaches back to ids 11–13, which are already shown.
    QCOMPARE(f.server.request(1).queryValue("offset"), std::optional<QString>("100"));
    // 100 shown + 13 fetched − 3 overlapping (11, 12, 13) = 110. The page has fewer than 50
    // messages, so hasOlder turns false.
    QCOMPARE(chat->state().messageCount(), 110);
    QList<qint64> expected;
    for (int id = 1; id <= 110; ++id)
        expected.append(id);
    QCOMPARE(ids(chat->state()), expected);
    QVERIFY(!chat->state().hasOlder());
    // With hasOlder false, loadOlder completes without a request, and the count stays 2.
    QVERIFY(run(chat->loadOlder()).done); // nothing older: no request
    QCOMPARE(f.server.requestCount(), 2);

    // A failure leaves the list and allows another try.
    HolderFixture g;
    auto other = openChat(g, range(61, 110));
    // A dropped older page keeps the 50 messages and leaves hasOlder set, so another loadOlder can
    // try again.
    g.server.enqueue(getMessages(), Answer::dropped());
    QVERIFY(run(other->loadOlder()).done);
    QCOMPARE(other->state().messageCount(), 50);
    QVERIFY(other->state().hasOlder() && !other->state().isLoadingOlder());
}

void TestChatNotifier::pollKeepsOlderHistory()
{
    HolderFixture f;
    auto chat = openChat(f, range(61, 110), 5ms);
    Match older = getMessages();
    // Adding offset=50 to the match makes this scripted answer fit only the older-page request.
    older.query.append({QStringLiteral("offset"), QStringLiteral("50")});
    f.server.enqueue(older, Answer::data(messagesData(range(11, 60))));
    QVERIFY(run(chat->loadOlder()).done);
    QCOMPARE(chat->state().messageCount(), 100);
    // a new message: the newest page moves on by one; the older ones stay in front of it
    f.server.always(getMessages(), Answer::data(messagesData(range(62, 111))));
    QVERIFY(spinUntil([&] { return chat->state().lastMessageId() == 111; }));
    QCOMPARE(chat->state().messageCount(), 101);
    QCOMPARE(chat->state().messages().first().id, 11);
    chat->stopPolling();
    // a short page (the room was cleared and written again) replaces everything; standing, as a
    // poll sent just before the stop may still be on its way (a load waits until it has ended)
    f.server.always(getMessages(), Answer::data(messagesData(range(200, 201))));
    QVERIFY(spinUntil([&] {
        // A load that finds a poll in flight returns without effect, so it is run again on each
        // check until the list changes.
        run(chat->loadMessages());
        return ids(chat->state()) == QList<qint64>{200, 201};
    }));
    // The two-message page is short, so hasOlder is cleared after it replaces the list.
    QVERIFY(!chat->state().hasOlder());
}

// QTEST_GUILESS_MAIN runs the cases under a QCoreApplication; the .moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestChatNotifier)
#include "tst_chat_notifier.moc"
