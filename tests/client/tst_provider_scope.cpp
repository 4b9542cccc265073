// ProviderScope: one shared holder per provider, one chat holder per room code kept until the
// scope ends, and the same reachable through the meta-object as the views use it.

#include "chat_test_kit.h"
#include "core/providers/provider_scope.h"

#include <QTest>

using namespace zelto;
using namespace zelto::test;
using providers::ProviderScope;

class TestProviderScope : public QObject
{
    Q_OBJECT

private slots:
    void sharedHolders();
    void chatHoldersPollUntilScopeEnds();
    void roomsListRefreshesOpenChats();
    void leftRoomIsNoLongerPolled();
    void storedSessionFetchesRoomsAlongsideItsCheck();
    void signingOutForgetsTheRooms();
};

// Each getter returns the same object on every call. Chat holders are keyed by room code, and the
// empty code is a key of its own, distinct from "other".
void TestProviderScope::sharedHolders()
{
    HolderFixture f;
    ProviderScope scope(f.settings(), &f.store, {.chatPollPeriod = NoPolling});
    QVERIFY(scope.auth() == scope.auth());
    QVERIFY(scope.rooms() == scope.rooms());
    QVERIFY(scope.chat("") == scope.chat(""));
    QVERIFY(scope.chat("") != scope.chat("other"));
    QCOMPARE(scope.chat("other")->roomCode(), QStringLiteral("other"));
    // chatCodes holds every code opened so far in no guaranteed order, so it is sorted before the
    // comparison.
    QStringList codes = scope.chatCodes();
    codes.sort();
    QCOMPARE(codes, (QStringList{"", "other"}));

    // As the views reach it.
    QCOMPARE(scope.property("auth").value<providers::AuthNotifier *>(), scope.auth());
    QCOMPARE(scope.property("rooms").value<rooms::RoomsNotifier *>(), scope.rooms());
    chat::ChatNotifier *viaMeta = nullptr;
    // Calls chat by name through the meta-object, as a view would. This checks that it is
    // invokable and returns the same holder as the C++ call.
    QVERIFY(QMetaObject::invokeMethod(&scope, "chat",
                                      Q_RETURN_ARG(zelto::chat::ChatNotifier *, viaMeta),
                                      Q_ARG(QString, QStringLiteral("other"))));
    QCOMPARE(viaMeta, scope.chat("other"));
    QCOMPARE(viaMeta->parent(), &scope); // owned by the scope, never by the script engine
}

void TestProviderScope::chatHoldersPollUntilScopeEnds()
{
    HolderFixture f;
    f.server.always(Match::action("GET", "rooms"), Answer::data(roomsData({roomJson("r")})));
    f.server.always(getMessages(), Answer::data(messagesData({messageJson(1, "a")})));
    f.server.always(markRead(), Answer::data());
    // A QPointer becomes null when the notifier is deleted, so it shows whether the holder
    // outlived the scope.
    QPointer<chat::ChatNotifier> chat;
    {
        ProviderScope scope(f.settings(), &f.store, {.chatPollPeriod = 5ms});
        chat = scope.chat("r");
        // At least three fetches show that the chat repeats its polls rather than loading once.
        QVERIFY(spinUntil([&] { return f.server.requestsMatching(getMessages()).size() >= 3; }));
        QVERIFY(chat->isPolling());
    }
    QVERIFY(!chat); // disposed and deleted with the scope
    // The first spin lets any request already under way settle before the baseline count. The
    // second spin then must add no request at all.
    spin(10);
    const int requests = f.server.requestCount();
    spin(30);
    QCOMPARE(f.server.requestCount(), requests);
}

void TestProviderScope::roomsListRefreshesOpenChats()
{
    // The other user renamed themselves, changed avatar and went offline: the next rooms
    // list (loaded on the server's "rooms_changed") reaches the open chat's header.
    HolderFixture f;
    auto dm = [](const QString &nick, bool online) {
        return QJsonObject{{"code", "dm1"},
                           {"type", "dm"},
                           {"is_online", online},
                           {"participant", QJsonObject{{"id", 7},
                                                       {"nick", nick},
                                                       {"login", "ann"},
                                                       {"avatar", nick + ".png"}}}};
    };
    // The first rooms answer is queued for the initial load; a second answer is queued separately
    // for the explicit reload below.
    f.server.enqueue(Match::action("GET", "rooms"), Answer::data(roomsData({dm("Аня", true)})));
    f.server.always(getMessages(), Answer::data(messagesData({messageJson(1, "a")})));
    f.server.always(markRead(), Answer::data());
    ProviderScope scope(f.settings(), &f.store, {.chatPollPeriod = NoPolling});
    chat::ChatNotifier *chat = scope.chat("dm1");
    // The chat learns its room from the rooms list, so the test waits until that list has reached
    // it.
    QVERIFY(spinUntil([&] { return chat->state().room().has_value(); }));
    QCOMPARE(chat->state().room()->displayName(), QStringLiteral("Аня"));
    QVERIFY(chat->state().room()->isOnline);

    f.server.enqueue(Match::action("GET", "rooms"),
                     Answer::data(roomsData({dm("Анна", false)})));
    // Once loadRooms completes, the chat's room is already updated, with no further waiting.
    QVERIFY(run(scope.rooms()->loadRooms(false)).done);
    QCOMPARE(chat->state().room()->displayName(), QStringLiteral("Анна"));
    QCOMPARE(chat->state().room()->displayAvatar(), std::optional<QString>("Анна.png"));
    QVERIFY(!chat->state().room()->isOnline);
}

// Leaving a room through the rooms notifier stops polling of its open chat and marks that chat's
// state as gone.
void TestProviderScope::leftRoomIsNoLongerPolled()
{
    HolderFixture f;
    f.server.always(Match::action("GET", "rooms"), Answer::data(roomsData({roomJson("g")})));
    f.server.always(getMessages(), Answer::data(messagesData({messageJson(1, "a")})));
    f.server.always(markRead(), Answer::data());
    // The DELETE is answered only once.
    f.server.enqueue(Match::action("DELETE", "rooms"), Answer::data());
    ProviderScope scope(f.settings(), &f.store, {.chatPollPeriod = 5ms});
    QPointer<chat::ChatNotifier> chat = scope.chat("g");
    QVERIFY(spinUntil([&] { return f.server.requestsMatching(getMessages()).size() >= 3; }));
    QVERIFY(run(scope.rooms()->leaveRoom("g")).done);
    QVERIFY(!chat->isPolling());
    QVERIFY(chat->state().isGone());
    spin(10);
    const int fetches = f.server.requestsMatching(getMessages()).size();
    spin(30);
    QCOMPARE(f.server.requestsMatching(getMessages()).size(), fetches);

    // joined again later: opening it starts a fresh, polling holder
    chat::ChatNotifier *again = scope.chat("g");
    // Opening the code again creates a new holder instead of restarting the stopped one.
    QVERIFY(again != chat.data());
    QVERIFY(again->isPolling());
    // The old holder is deleted later, not at once, so the test waits for its pointer to clear.
    QVERIFY(spinUntil([&] { return !chat; })); // the old one is gone
}

namespace {

QJsonObject meData()
{
    return {{"user", QJsonObject{{"id", 7}, {"login", "anna"}, {"nick", "Анна"}}}};
}

} // namespace

// With a stored session, the rooms list loads without waiting for the me check, which is held on
// purpose here.
void TestProviderScope::storedSessionFetchesRoomsAlongsideItsCheck()
{
    HolderFixture f;
    f.signIn();
    Hold me;
    f.server.always(Match::action("GET", "me"), Answer::data(meData()).heldBy(me));
    f.server.always(Match::action("GET", "rooms"), Answer::data(roomsData({roomJson("r")})));
    ProviderScope scope(f.settings(), &f.store, {.chatPollPeriod = NoPolling});
    // Touching auth starts the stored-session check.
    scope.auth();
    // the list comes while the server has not answered the check yet
    QVERIFY(spinUntil([&] { return scope.rooms()->state().hasAnswer(); }));
    // Exactly one me request is waiting at the hold while the rooms list has already been
    // answered.
    QCOMPARE(me.waiting(), 1);
    QCOMPARE(scope.rooms()->state().count(), 1);
    me.release();
    QVERIFY(spinUntil([&] { return scope.auth()->state().hasUser(); }));
    // the screen's first load is served by it
    scope.rooms()->loadForScreen();
    spin(20);
    QCOMPARE(f.server.requestsMatching(Match::action("GET", "rooms")).size(), 1);
}

void TestProviderScope::signingOutForgetsTheRooms()
{
    HolderFixture f;
    f.signIn();
    f.server.always(Match::action("GET", "me"), Answer::data(meData()));
    f.server.always(Match::action("GET", "rooms"), Answer::data(roomsData({roomJson("r")})));
    f.server.always(Match::action("DELETE", "auth"), Answer::data());
    ProviderScope scope(f.settings(), &f.store, {.chatPollPeriod = NoPolling});
    QVERIFY(spinUntil([&] {
        return scope.auth()->state().hasUser() && scope.rooms()->state().count() == 1;
    }));
    QVERIFY(run(scope.auth()->logout()).done);
    QVERIFY(!scope.auth()->state().hasUser());
    // Logging out resets the rooms state to its default value.
    QCOMPARE(scope.rooms()->state(), rooms::RoomsState());
}

QTEST_GUILESS_MAIN(TestProviderScope)
#include "tst_provider_scope.moc"
