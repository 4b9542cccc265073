// The chat screen's controller against the scripted server: when the list scrolls and which
// sound plays, the composer, the room menu and its notices.

#include "app/memory_release.h"
#include "app/navigator.h"
#include "app/notices.h"
#include "client/chat_test_kit.h"
#include "core/providers/auth_notifier.h"
#include "features/chat/screens/chat_screen_controller.h"
#include "features/rooms/providers/rooms_notifier.h"
#include "ui_test_kit.h"

#include <QMutex>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace zelto;
using namespace zelto::test;
using chat::ChatScreenController;

namespace {

// Tests ChatScreenController against the scripted server. Each test builds a Screen: a signed-in
// user, a rooms notifier and a chat notifier for one room, with a controller wired to fake sound
// players, a fake clipboard, a fake URL launcher and a manual frame clock. The controller's
// deferred scrolls, sounds and some notices run only when the test draws frames. So most tests go
// in this order: wait for the first load, clearRecords(), change the server's answer, reload
// through serverShows(), settle(), then check scroll kinds, played sounds, the composer, pending
// sends, menu entries or the shared app::Notices text.
constexpr qint64 Me = 1;
// The other participant's user id; msg() gives this author a different nick from Me, so reply and
// sound checks can tell authors apart.
constexpr qint64 Other = 7;
// The one room code that every holder, controller, server answer and navigator route in these
// tests uses.
const QString Code = QStringLiteral("room1");

// Builds a message through messageJson and adds user_id and a nick chosen by whether the author is
// Me; content defaults to a fixed text when a test does not care about it.
QJsonObject msg(qint64 id, qint64 userId, const QString &content = QStringLiteral("text"))
{
    return messageJson(id, content, {{"user_id", userId}, {"nick", userId == Me ? "me" : "Ann"}});
}

// A signed-in user, a room holder whose first load is still on its way, and a screen
// controller attached to it with fake sounds and a frame clock the test advances.
struct Screen
{
    // Owns the scripted server, settings and store that the auth, rooms and chat notifiers all
    // share.
    HolderFixture f;
    std::unique_ptr<providers::AuthNotifier> auth;
    std::unique_ptr<rooms::RoomsNotifier> rooms;
    std::unique_ptr<chat::ChatNotifier> notifier;
    // Members are destroyed in reverse order, so the controller goes first, before the notifiers
    // and auth it was given raw pointers to.
    std::unique_ptr<ChatScreenController> screen;
    // Shared log both fake players append to. Entries look like "send:sounds/send.mp3" or
    // "receive:stop"; played() filters out the stop entries.
    QStringList sounds;
    // Manual frame clock: when no window is given, the controller's deferred work waits until the
    // test calls draw().
    FrameClock frames;
    FakeClipboard clipboard;
    FakeUrlLauncher launcher;
    // Recreated by each make(), so it only counts the newest controller's scrollToBottom
    // emissions; the first argument is true for a glide and false for a jump.
    std::unique_ptr<QSignalSpy> scrolls;
    QQuickWindow *window = nullptr;

    // With a `window`, the controller draws in it and keeps its own frame timing.
    explicit Screen(const QJsonArray &messages, const QString &roomType = QStringLiteral("group"),
                    QQuickWindow *window = nullptr)
        : window(window)
    {
        // The "me" answer is queued before AuthNotifier exists, and the wait that follows makes
        // sure every controller built later already knows the current user is Me.
        f.signIn();
        f.server.enqueue(Match::action("GET", "me"), Answer::data({{"user", userJson(Me, "me")}}));
        auth = std::make_unique<providers::AuthNotifier>(f.settings(), &f.store);
        spinUntil([&] { return auth->state().hasUser(); });
        rooms = std::make_unique<rooms::RoomsNotifier>(f.settings(), &f.store);

        // The room's name is the title that the loading and retry tests expect; its type decides
        // the room menu entries.
        QJsonObject room = roomJson(Code, QStringLiteral("Комната"));
        room.insert("type", roomType);
        f.server.enqueue(Match::action("GET", "rooms"), Answer::data(roomsData({room})));
        // Messages and read marks are answered with always because both are requested repeatedly:
        // on the first load, on every serverShows() reload, and for read marks again after the
        // first frame.
        f.server.always(getMessages(), Answer::data(messagesData(messages)));
        f.server.always(markRead(), Answer::data());
        // NoPolling keeps the holder from reloading by itself, so only serverShows() or the
        // controller's own calls bring new server states.
        notifier = std::make_unique<chat::ChatNotifier>(Code, f.settings(), &f.store, NoPolling);
        screen = make();
    }

    // Wires a fresh controller to the existing notifiers and starts it. Calling it again after
    // resetting screen acts like reopening the room: the same holder still has its messages,
    // drafts and memory.
    std::unique_ptr<ChatScreenController> make()
    {
        auto s = std::make_unique<ChatScreenController>();
        s->setRoomCode(Code);
        s->setNotifier(notifier.get());
        s->setAuth(auth.get());
        s->setRooms(rooms.get());
        s->setSoundPlayers(std::make_unique<FakeSoundPlayer>(&sounds, QStringLiteral("send")),
                           std::make_unique<FakeSoundPlayer>(&sounds, QStringLiteral("receive")));
        // A real window drives the deferred work through its own frames; without one, the test's
        // frame clock hook does.
        if (window)
            s->setWindow(window);
        else
            s->setFrameHook(frames.hook());
        s->setClipboard(&clipboard);
        s->setUrlLauncher(&launcher);
        s->setServiceHost(f.server.host());
        // The spy is attached before start() so that no scroll request from the first load can be
        // missed.
        scrolls = std::make_unique<QSignalSpy>(s.get(), &ChatScreenController::scrollToBottom);
        s->start();
        return s;
    }

    // True once the first load is finished and the room itself has arrived, not just the messages.
    bool loaded()
    {
        return spinUntil(
            [&] { return !notifier->state().isLoading() && notifier->state().hasRoom(); });
    }
    // Brings the holder to `messages` through a reload, as a poll or return to the window would.
    bool serverShows(const QJsonArray &messages)
    {
        // Replaces the always-answer so every later messages request, including ones the
        // controller makes on its own, returns this list.
        f.server.always(getMessages(), Answer::data(messagesData(messages)));
        // Counting requests first makes the wait require a new request. Checking isLoading alone
        // could pass before the reload begins: with before = 3, the wait ends only after the 4th
        // request has finished loading.
        const int before = f.server.requestsMatching(getMessages()).size();
        notifier->loadMessages();
        return spinUntil([&] {
            return f.server.requestsMatching(getMessages()).size() > before &&
                   !notifier->state().isLoading();
        });
    }
    // The scroll requests made so far, as "jump" / "glide".
    QStringList scrollKinds() const
    {
        // Maps each recorded scrollToBottom argument to a word, so one jump followed by one glide
        // compares as {"jump", "glide"}.
        QStringList kinds;
        for (const QList<QVariant> &args : *scrolls)
            kinds.append(args.at(0).toBool() ? QStringLiteral("glide") : QStringLiteral("jump"));
        return kinds;
    }
    QStringList played() const
    {
        // Keeps only the play entries, so a receive sound compares as
        // {"receive:sounds/receive.mp3"} no matter how many stops came before it.
        QStringList plays;
        for (const QString &entry : sounds) {
            if (!entry.endsWith(QLatin1String(":stop")))
                plays.append(entry);
        }
        return plays;
    }
    void settle()
    {
        // Two frames in a row; every check made right after settle() expects all deferred scrolls
        // and sounds to have happened by then.
        frames.draw();
        frames.draw();
    }
    void clearRecords()
    {
        // Settles first, so the first load's jump and anything else already queued happen before
        // the records are wiped; otherwise they would show up in the next checks.
        settle();
        scrolls->clear();
        sounds.clear();
    }
};

} // namespace

// Each private slot is one test; a slot with the same name plus _data supplies its rows.
class TestChatScreen : public QObject
{
    Q_OBJECT
private slots:
    // Notices is one shared instance, so each test starts with no notice shown and visible()
    // checks are not fooled by the previous test.
    void init() { app::Notices::instance()->hideCurrent(); }

    void firstLoadJumpsWithoutSound();
    void leavingHandsTheRoomsMemoryBack();
    void firstJumpIsInTheFrameThatShowsTheList();
    void newMessageFromOtherGlidesWithReceiveSound();
    void ownSendPlaysOnlySendSound();
    void reactionOnlyChangeNeitherScrollsNorSounds();
    void deletingNewestScrolls_data();
    void deletingNewestScrolls();
    void oneDeferredScrollAtATime();
    void afterClearNextMessagesJumpSilently();
    void clearFailureNotice();
    void leaveOrDelete_data();
    void leaveOrDelete();
    void roomMenuByType_data();
    void roomMenuByType();
    void titleAndAreaWhileLoading();
    void errorAreaAndRetry();

    void blankTextNeverSends_data();
    void blankTextNeverSends();
    void sendsTrimmedTextWithInnerBreaks();
    void failedSendStaysForRetry();
    void focusChangesDoNotReload_data();
    void focusChangesDoNotReload();
    void reopenedRoomShowsNewest();
    void replyCarriesTheAnsweredMessage();
    void failedSendKeepsNewTyping();
    void draftKeptPerRoom();
    void pastedImageAndDroppedFilesAreSent();
    void copyAndOpenFile();
    void linksOpenOnlyHttp_data();
    void linksOpenOnlyHttp();
    void missingCameraSaysSo();
    void noLiveActivityOnDesktop();
};

// The first load schedules a jump but does not emit it until frames are drawn, and plays no sound
// even though the newest message is Me's.
void TestChatScreen::firstLoadJumpsWithoutSound()
{
    Screen s({msg(1, Other), msg(2, Other), msg(3, Me)});
    QVERIFY(s.loaded());
    QCOMPARE(s.screen->area(), ChatScreenController::Area::List);
    QVERIFY(s.screen->scrollScheduled());
    QVERIFY(s.scrolls->isEmpty()); // deferred to after the next frame
    s.settle();
    QCOMPARE(s.scrollKinds(), QStringList{"jump"});
    QVERIFY(s.played().isEmpty());
    // The controller tracks the newest message id, 3 here, which it compares against on later
    // loads.
    QCOMPARE(s.screen->lastMessageId(), std::optional<qint64>(3));
    // the read mark is sent after the first frame
    QVERIFY(spinUntil([&] { return s.f.server.requestsMatching(markRead()).size() >= 2; }));
}

// Swaps the release function for a counter and shortens its delay, then checks when and how often
// it is called around screen lifetimes.
void TestChatScreen::leavingHandsTheRoomsMemoryBack()
{
    // The allocator is asked to return its free pages once after a room's screen has gone (its
    // pictures and layers with it), not while the room is shown; two rooms left in quick
    // succession ask once.
    auto releases = std::make_shared<int>(0);
    auto *release = app::MemoryRelease::instance();
    // Puts back the real release function and its 1500 ms delay however the test ends, since
    // MemoryRelease is a shared instance.
    const auto restore = qScopeGuard([release] {
        release->setRelease(app::MemoryRelease::releaseFreeMemory);
        release->setDelay(std::chrono::milliseconds(1500));
    });
    // A no-op release with a short delay first lets anything earlier tests' screens left pending
    // run out without being counted.
    release->setRelease([] {});
    release->setDelay(std::chrono::milliseconds(20));
    QTRY_VERIFY(!release->isPending()); // what earlier tests' screens asked for
    release->setRelease([releases] { ++*releases; });
    {
        Screen s({msg(1, Other), msg(2, Me)});
        QVERIFY(s.loaded());
        s.settle();
        // Three times the 20 ms delay passes while the screen is still alive, and the count must
        // stay at 0.
        QTest::qWait(60);
        QCOMPARE(*releases, 0);
        // Two controllers are closed back to back: the first after a full load, the second right
        // after it was made. Only one release may follow.
        s.screen.reset();
        auto second = s.make();
        second.reset();
    }
    QTRY_COMPARE(*releases, 1);
    // After the first release, another wait shows that no second release follows from the second
    // leave.
    QTest::qWait(60);
    QCOMPARE(*releases, 1);
}

// Uses a real window instead of the frame clock and records the order of the window's frame
// signals, the load and the scroll.
void TestChatScreen::firstJumpIsInTheFrameThatShowsTheList()
{
    // Without a frame clock of the test's own, the screen's deferred work waits for its window:
    // the first jump is made while the window prepares the next frame, before that frame is
    // handed to the renderer, so no frame shows the freshly loaded list at its top.
    QQuickWindow window;
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // beforeSynchronizing uses a direct connection, so it can fire on the render thread while the
    // GUI thread appends; the mutex guards the event list.
    QMutex lock;
    QStringList events;
    auto note = [&](const QString &event) {
        QMutexLocker locked(&lock);
        events.append(event);
    };
    QObject::connect(&window, &QQuickWindow::afterAnimating, &window,
                     [&] { note(QStringLiteral("animating")); });
    QObject::connect(&window, &QQuickWindow::beforeSynchronizing, &window,
                     [&] { note(QStringLiteral("sync")); }, Qt::DirectConnection);

    Screen s({msg(1, Other), msg(2, Other), msg(3, Me)}, QStringLiteral("group"), &window);
    // Marks the moment the loaded messages reach the state and asks the window for a frame, so the
    // next afterAnimating and sync come from that frame.
    QObject::connect(s.notifier.get(), &chat::ChatNotifier::stateChanged, s.screen.get(), [&] {
        if (!s.notifier->state().isLoading() && !s.notifier->state().messages().isEmpty()) {
            note(QStringLiteral("loaded"));
            window.update(); // as the list's new rows do
        }
    });
    QObject::connect(s.screen.get(), &ChatScreenController::scrollToBottom, s.screen.get(),
                     [&] { note(QStringLiteral("scroll")); });
    QVERIFY(s.loaded());
    // Waits until a sync has followed the load, so the frame after the load has fully reached the
    // renderer before the order is checked.
    QVERIFY(spinUntil([&] {
        QMutexLocker locked(&lock);
        const qsizetype loaded = events.indexOf(QStringLiteral("loaded"));
        return loaded >= 0 && events.indexOf(QStringLiteral("sync"), loaded) > 0;
    }));
    QMutexLocker locked(&lock);
    const qsizetype loaded = events.indexOf(QStringLiteral("loaded"));
    // Only the events after the load count; the animating and sync events of frames before it are
    // irrelevant here.
    const QStringList after = events.mid(loaded + 1);
    // the frame after the load: its animation step, the jump, then its hand-over to the renderer
    QCOMPARE(after.mid(0, 3), (QStringList{"animating", "scroll", "sync"}));
    QCOMPARE(s.scrollKinds(), QStringList{"jump"});
}

// A reload that brings a newer message from another user must glide and play the receive sound
// once.
void TestChatScreen::newMessageFromOtherGlidesWithReceiveSound()
{
    Screen s({msg(1, Other), msg(2, Me)});
    QVERIFY(s.loaded());
    s.clearRecords();
    QVERIFY(s.serverShows({msg(1, Other), msg(2, Me), msg(3, Other)}));
    s.settle();
    QCOMPARE(s.scrollKinds(), QStringList{"glide"});
    QCOMPARE(s.played(), QStringList{"receive:sounds/receive.mp3"});
    // each play first stops its own player
    QCOMPARE(s.sounds.first(), QStringLiteral("receive:stop"));
}

// The POST answer gives id 2, and the reload shows id 2 as Me's. So the newest change is one's own
// and only the send sound plays, with a glide.
void TestChatScreen::ownSendPlaysOnlySendSound()
{
    Screen s({msg(1, Other)});
    QVERIFY(s.loaded());
    s.clearRecords();
    s.f.server.enqueue(Match::action("POST", "messages"), Answer::data({{"message_id", 2}}));
    s.f.server.always(getMessages(), Answer::data(messagesData({msg(1, Other), msg(2, Me, "hi")})));
    LogCapture logs;
    QSignalSpy finished(s.screen.get(), &ChatScreenController::sendFinished);
    s.screen->setComposerText(QStringLiteral("hi"));
    s.screen->submitComposer();
    // sendFinished carries the outcome as its first argument; true here means the message was
    // delivered.
    QVERIFY(finished.wait());
    s.settle();
    QCOMPARE(finished.first().first().toBool(), true);
    QCOMPARE(s.played(), QStringList{"send:sounds/send.mp3"});
    QCOMPARE(s.scrollKinds(), QStringList{"glide"});
    // The two log lines record that the send started, with its text, and that it succeeded.
    QVERIFY(logs.has(QStringLiteral("🔵 Отправляем сообщение: \"hi\"")));
    QVERIFY(logs.has(QStringLiteral("✅ Сообщение отправлено")));
}

// The reload changes only a reaction and an edit on existing messages. The newest id stays 2, so
// nothing scrolls or sounds; the reaction count proves the reload did apply.
void TestChatScreen::reactionOnlyChangeNeitherScrollsNorSounds()
{
    Screen s({msg(1, Other), msg(2, Other)});
    QVERIFY(s.loaded());
    s.clearRecords();
    QJsonObject reacted = msg(1, Other);
    reacted.insert("reactions", QJsonArray{reactionJson("🔥", Other, "Ann")});
    QJsonObject edited = msg(2, Other, "changed");
    edited.insert("edited_at", "2024-05-01 10:01:00");
    QVERIFY(s.serverShows({reacted, edited}));
    s.settle();
    QCOMPARE(s.notifier->state().messages().first().reactions.size(), 1);
    QVERIFY(s.scrolls->isEmpty());
    QVERIFY(s.played().isEmpty());
}

void TestChatScreen::deletingNewestScrolls_data()
{
    QTest::addColumn<qint64>("previousAuthor");
    QTest::newRow("someone else's before it") << Other;
    QTest::newRow("own before it") << Me;
}

void TestChatScreen::deletingNewestScrolls()
{
    // The deleted message stays the newest, as its mark: nothing to scroll to, no sound for
    // the older message before it.
    QFETCH(qint64, previousAuthor);
    // Runs once with the older message by another user and once by Me, so neither case may play a
    // sound.
    Screen s({msg(1, previousAuthor), msg(2, Me)});
    QVERIFY(s.loaded());
    s.clearRecords();
    s.f.server.enqueue(Match::action("DELETE", "messages"), Answer::data());
    // The message stays in the list with its deleted flag, so the count stays 2 and the newest id
    // does not change.
    s.screen->deleteMessage(2);
    QVERIFY(spinUntil([&] { return s.notifier->state().messages().last().isDeleted(); }));
    s.settle();
    QCOMPARE(s.notifier->state().messageCount(), 2);
    QVERIFY(s.scrolls->isEmpty());
    QVERIFY(s.played().isEmpty());
}

// Two reloads, each bringing a newer message, before any frame. Only one deferred scroll may be
// pending; both arrivals still play their sound.
void TestChatScreen::oneDeferredScrollAtATime()
{
    Screen s({msg(1, Other)});
    QVERIFY(s.loaded());
    s.clearRecords();
    // two changes of the newest message before a frame is drawn: one scroll
    QVERIFY(s.serverShows({msg(1, Other), msg(2, Other)}));
    QVERIFY(s.serverShows({msg(1, Other), msg(2, Other), msg(3, Other)}));
    // One pending frame request means the second change reused the scroll already scheduled
    // instead of queueing another.
    QCOMPARE(s.frames.pending(), 1);
    s.settle();
    QCOMPARE(s.scrollKinds(), QStringList{"glide"});
    QCOMPARE(s.played().size(), 2);
}

void TestChatScreen::afterClearNextMessagesJumpSilently()
{
    Screen s({msg(1, Other), msg(2, Other)});
    QVERIFY(s.loaded());
    s.clearRecords();
    s.f.server.enqueue(Match::action("DELETE", "messages"), Answer::data());
    // A successful clear shows its notice with its own background, resets the first-scroll flag
    // and leaves the area Empty.
    s.screen->confirmClear();
    QVERIFY(spinUntil([&] { return app::Notices::instance()->visible(); }));
    QCOMPARE(app::Notices::instance()->text(), QStringLiteral("Переписка очищена"));
    QCOMPARE(app::Notices::instance()->background(), QColor(0x4A, 0xDE, 0x80));
    QVERIFY(!s.screen->initialScrollDone());
    QCOMPARE(s.screen->area(), ChatScreenController::Area::Empty);

    // Because the first-scroll flag was reset, the next message to arrive is treated like a first
    // load: a silent jump, not a glide with a sound.
    QVERIFY(s.serverShows({msg(3, Other)}));
    s.settle();
    QCOMPARE(s.scrollKinds(), QStringList{"jump"});
    QVERIFY(s.played().isEmpty());
}

void TestChatScreen::clearFailureNotice()
{
    Screen s({msg(1, Other)});
    QVERIFY(s.loaded());
    // The server's error text appears in the notice after an "Exception: " prefix.
    s.f.server.enqueue(Match::action("DELETE", "messages"), Answer::error("Нет прав"));
    s.screen->confirmClear();
    QVERIFY(spinUntil([&] { return app::Notices::instance()->visible(); }));
    QCOMPARE(app::Notices::instance()->text(),
             QStringLiteral("Не удалось очистить переписку: Exception: Нет прав"));
    QCOMPARE(app::Notices::instance()->background(), QColor(0xFF, 0x4D, 0x5A));
    // A failed clear keeps the first-scroll flag, so later arrivals still glide.
    QVERIFY(s.screen->initialScrollDone()); // the scroll memory stays
}

void TestChatScreen::leaveOrDelete_data()
{
    // Leaving is run on a group room and deleting on a dm room; the expected notice is empty for
    // successful rows.
    QTest::addColumn<bool>("leave");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("notice");
    QTest::newRow("leave fails") << true << true << "Не удалось выйти: Exception: Ошибка";
    QTest::newRow("delete fails") << false << true << "Не удалось удалить чат: Exception: Ошибка";
    QTest::newRow("leave") << true << false << "";
    QTest::newRow("delete") << false << false << "";
}

void TestChatScreen::leaveOrDelete()
{
    QFETCH(bool, leave);
    QFETCH(bool, fails);
    QFETCH(QString, notice);
    Screen s({msg(1, Other)}, leave ? QStringLiteral("group") : QStringLiteral("dm"));
    QVERIFY(s.loaded());
    // the rooms list as the home view shows it (beside the chat on a wide window)
    s.f.server.enqueue(Match::action("GET", "rooms"),
                       Answer::data(roomsData({roomJson(Code), roomJson("other")})));
    QVERIFY(run(s.rooms->loadRooms()).done);
    QCOMPARE(s.rooms->state().count(), 2);
    // Navigator is a shared instance; clearing it and pushing the chat route makes the routes
    // exactly {"/chat"} before the action.
    auto *navigator = app::Navigator::instance();
    navigator->popToHome();
    navigator->push(QStringLiteral("/chat"), Code);
    // Leaving and deleting go to different server actions, both DELETE.
    const Match call = Match::action("DELETE", leave ? "rooms" : "delete_room");
    s.f.server.enqueue(call, fails ? Answer::error("Ошибка") : Answer::data());
    if (leave)
        s.screen->confirmLeave();
    else
        s.screen->confirmDeleteRoom();
    // Waits for exactly one request, so each action is sent once.
    QVERIFY(spinUntil([&] { return s.f.server.requestsMatching(call).size() == 1; }));
    if (fails) {
        QVERIFY(spinUntil([&] { return app::Notices::instance()->visible(); }));
        QCOMPARE(app::Notices::instance()->text(), notice);
        QCOMPARE(navigator->routes(), QStringList{"/chat"});
        // the list keeps its rooms and shows no error view
        QVERIFY(!s.rooms->state().error());
        QCOMPARE(s.rooms->state().count(), 2);
    } else {
        // back on the home view's rooms list, with no second rooms page over it
        QVERIFY(spinUntil([&] { return navigator->routes().isEmpty(); }));
        QVERIFY(!app::Notices::instance()->visible());
        QCOMPARE(s.rooms->state().count(), 1);
    }
    // Clears the shared navigator so routes do not carry over into later tests.
    navigator->popToHome();
}

void TestChatScreen::roomMenuByType_data()
{
    // A group room offers one entry, a dm two, and an unknown type none.
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("group") << "group" << QStringList{"Выйти из чата"};
    QTest::newRow("dm") << "dm" << QStringList{"Очистить переписку", "Удалить и закрыть чат"};
    QTest::newRow("other type") << "channel" << QStringList{};
}

void TestChatScreen::roomMenuByType()
{
    QFETCH(QString, type);
    QFETCH(QStringList, labels);
    Screen s({msg(1, Other)}, type);
    // Entries come from the loaded room, so before the load the menu is empty whatever the type.
    QVERIFY(s.screen->menuEntries().isEmpty()); // not loaded yet
    QVERIFY(s.loaded());
    QStringList got;
    // Each entry is a map; only its label is compared, in order.
    for (const QVariant &entry : s.screen->menuEntries())
        got.append(entry.toMap().value("label").toString());
    QCOMPARE(got, labels);
}

void TestChatScreen::titleAndAreaWhileLoading()
{
    // An empty message list: the title and presence text before the room arrives, then the room's
    // name and the Empty area once it has loaded.
    Screen s({});
    QCOMPARE(s.screen->title(), QStringLiteral("Загрузка..."));
    QCOMPARE(s.screen->presenceText(), QStringLiteral("Групповой чат"));
    // Waits for the loading state itself, since right after start() the load may not have begun
    // yet.
    QVERIFY(spinUntil([&] { return s.notifier->state().isLoading(); }));
    QCOMPARE(s.screen->area(), ChatScreenController::Area::Loading);
    QVERIFY(s.loaded());
    QCOMPARE(s.screen->title(), QStringLiteral("Комната"));
    QCOMPARE(s.screen->area(), ChatScreenController::Area::Empty);
}

void TestChatScreen::errorAreaAndRetry()
{
    // A bare fixture with no sign-in and no auth or rooms notifier: the controller still reaches
    // the Error area from the chat notifier alone.
    HolderFixture f;
    // The rooms request fails, and its error text is what errorText() shows.
    f.server.enqueue(Match::action("GET", "rooms"), Answer::error("Сервер недоступен"));
    chat::ChatNotifier notifier(Code, f.settings(), &f.store, NoPolling);
    ChatScreenController screen;
    screen.setNotifier(&notifier);
    FrameClock frames;
    screen.setFrameHook(frames.hook());
    screen.start();
    QVERIFY(spinUntil([&] { return screen.area() == ChatScreenController::Area::Error; }));
    QCOMPARE(screen.errorText(), QStringLiteral("Сервер недоступен"));
    QCOMPARE(screen.title(), QStringLiteral("Загрузка..."));
    QVERIFY(screen.menuEntries().isEmpty());
    // Always-answers replace the failure, so every request made by retry() succeeds.
    f.server.always(Match::action("GET", "rooms"),
                    Answer::data(roomsData({roomJson(Code, QStringLiteral("Комната"))})));
    f.server.always(getMessages(), Answer::data(messagesData({msg(1, Other)})));
    f.server.always(markRead(), Answer::data());
    screen.retry();
    QVERIFY(spinUntil([&] { return screen.area() == ChatScreenController::Area::List; }));
    // the retry brings the room as well: title and room menu follow
    QVERIFY(spinUntil([&] { return screen.roomLoaded(); }));
    QCOMPARE(screen.title(), QStringLiteral("Комната"));
    QCOMPARE(screen.menuEntries().size(), 1);
}

void TestChatScreen::blankTextNeverSends_data()
{
    // Rows with no characters at all, only spaces, and mixed line breaks and tabs: each trims to
    // nothing.
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("spaces") << "   ";
    QTest::newRow("line breaks and tabs") << " \n\t\n ";
}

void TestChatScreen::blankTextNeverSends()
{
    QFETCH(QString, text);
    Screen s({msg(1, Other)});
    QVERIFY(s.loaded());
    // Cleared so that only POSTs caused by this submit are counted.
    s.f.server.clearRequests();
    s.screen->setComposerText(text);
    QVERIFY(!s.screen->hasText());
    s.screen->submitComposer();
    // Gives a send that should not happen time to reach the server before counting.
    spin(50);
    QCOMPARE(s.f.server.requestsMatching(Match::action("POST", "messages")).size(), 0);
    // A refused submit leaves the composer text exactly as typed, whitespace included.
    QCOMPARE(s.screen->composerText(), text);
}

void TestChatScreen::sendsTrimmedTextWithInnerBreaks()
{
    Screen s({msg(1, Other)});
    QVERIFY(s.loaded());
    s.f.server.enqueue(Match::action("POST", "messages"), Answer::data({{"message_id", 2}}));
    // Only the outer whitespace is trimmed: "  первая\n\nвторая \n" is sent as "первая\n\nвторая",
    // keeping the inner empty line.
    s.screen->setComposerText(QStringLiteral("  первая\n\nвторая \n"));
    QVERIFY(s.screen->hasText());
    s.screen->submitComposer();
    QCOMPARE(s.screen->composerText(), QString()); // at once, before any answer
    QVERIFY(spinUntil(
        [&] { return s.f.server.requestsMatching(Match::action("POST", "messages")).size(); }));
    const RecordedRequest post = s.f.server.requestsMatching(Match::action("POST", "messages"))[0];
    QCOMPARE(post.json().value("content").toString(), QStringLiteral("первая\n\nвторая"));
}

// A failed send becomes a pending entry that can be retried or cancelled, with a notice shown
// after the next frame.
void TestChatScreen::failedSendStaysForRetry()
{
    Screen s({msg(1, Other)});
    QVERIFY(s.loaded());
    s.clearRecords();
    s.f.server.enqueue(Match::action("POST", "messages"), Answer::error("Сервер недоступен"));
    LogCapture logs;
    QSignalSpy finished(s.screen.get(), &ChatScreenController::sendFinished);
    s.screen->setComposerText(QStringLiteral(" привет "));
    s.screen->submitComposer();
    // The composer is emptied at submit time, before the server answers.
    QCOMPARE(s.screen->composerText(), QString());
    QVERIFY(finished.wait());
    QCOMPARE(finished.first().first().toBool(), false);
    // The failed text waits below the list with "Повторить"; it is not put back into the
    // composer as well, where sending it again made a second copy.
    QCOMPARE(s.screen->composerText(), QString());
    QCOMPARE(s.screen->pendingSends().size(), 1);
    const QVariantMap failed = s.screen->pendingSends().first().toMap();
    // The pending entry holds the trimmed text: " привет " becomes "привет".
    QCOMPARE(failed.value("text").toString(), QStringLiteral("привет"));
    QVERIFY(failed.value("failed").toBool());
    QVERIFY(s.played().isEmpty());
    QVERIFY(logs.has(QStringLiteral("❌ Ошибка при отправке сообщения")));
    QVERIFY(logs.has(QStringLiteral("✅ Показываем SnackBar: Произошла ошибка: Сервер недоступен")));
    QVERIFY(!app::Notices::instance()->visible()); // shown after the next frame
    // Drawing a frame is what brings the deferred error notice on screen.
    s.frames.draw();
    QCOMPARE(app::Notices::instance()->text(),
             QStringLiteral("Произошла ошибка: Сервер недоступен"));
    QCOMPARE(app::Notices::instance()->background(), QColor::fromRgba(0xE6F44336));
    QVERIFY(logs.has(QStringLiteral("✅ SnackBar показан успешно")));

    // "Повторить": sent in place, the send sound plays
    s.f.server.enqueue(Match::action("POST", "messages"), Answer::data({{"message_id", 2}}));
    s.f.server.always(getMessages(),
                      Answer::data(messagesData({msg(1, Other), msg(2, Me, "привет")})));
    // Retrying by the entry's localId sends the same text again; on success the entry goes away
    // and the send sound plays.
    s.screen->retrySend(failed.value("localId").toInt());
    QVERIFY(spinUntil([&] { return s.screen->pendingSends().isEmpty(); }));
    QVERIFY(spinUntil([&] { return s.played() == QStringList{"send:sounds/send.mp3"}; }));
    QCOMPARE(s.notifier->state().lastMessageId(), 2);

    // dropping a failed text gives it back to an empty composer
    s.f.server.enqueue(Match::action("POST", "messages"), Answer::error("Сервер недоступен"));
    s.screen->setComposerText(QStringLiteral("ещё"));
    s.screen->submitComposer();
    QVERIFY(spinUntil([&] { return !s.screen->pendingSends().isEmpty(); }));
    QVERIFY(spinUntil(
        [&] { return s.screen->pendingSends().first().toMap().value("failed").toBool(); }));
    s.screen->cancelSend(s.screen->pendingSends().first().toMap().value("localId").toInt());
    QVERIFY(s.screen->pendingSends().isEmpty());
    QCOMPARE(s.screen->composerText(), QStringLiteral("ещё"));
}

void TestChatScreen::focusChangesDoNotReload_data()
{
    // Only Inactive, when focus is merely lost, must not reload; Hidden and Suspended each cause
    // exactly one messages request on return.
    QTest::addColumn<int>("away");
    QTest::addColumn<bool>("reloads");
    QTest::newRow("window lost and regained focus") << int(Qt::ApplicationInactive) << false;
    QTest::newRow("back from the background") << int(Qt::ApplicationHidden) << true;
    QTest::newRow("resumed after suspension") << int(Qt::ApplicationSuspended) << true;
}

void TestChatScreen::focusChangesDoNotReload()
{
    QFETCH(int, away);
    QFETCH(bool, reloads);
    Screen s({msg(1, Other)});
    QVERIFY(s.loaded());
    s.clearRecords();
    // a send under way while the window goes away and comes back
    Hold hold;
    s.f.server.enqueue(Match::action("POST", "messages"),
                       Answer::data({{"message_id", 2}}).heldBy(hold));
    s.f.server.always(getMessages(),
                      Answer::data(messagesData({msg(1, Other), msg(2, Me, "hi")})));
    QSignalSpy finished(s.screen.get(), &ChatScreenController::sendFinished);
    s.screen->setComposerText(QStringLiteral("hi"));
    s.screen->submitComposer();
    QVERIFY(spinUntil([&] { return hold.waiting() == 1; }));
    // Cleared so that only messages requests caused by the state changes are counted.
    s.f.server.clearRequests();
    s.screen->onApplicationStateChanged(Qt::ApplicationState(away));
    s.screen->onApplicationStateChanged(Qt::ApplicationActive);
    spin(20);
    QCOMPARE(s.f.server.requestsMatching(getMessages()).size(), reloads ? 1 : 0);
    // Once the hold is released, the send completes normally even though a reload may have
    // happened during it.
    hold.release();
    QVERIFY(finished.wait());
    // delivered: reported so, no error notice, the text not given back, no duplicate queued
    QCOMPARE(finished.first().first().toBool(), true);
    s.frames.draw();
    QVERIFY(!app::Notices::instance()->visible());
    QCOMPARE(s.screen->composerText(), QString());
    QVERIFY(spinUntil([&] { return s.notifier->state().lastMessageId() == 2; }));
    QVERIFY(s.screen->pendingSends().isEmpty());
    QCOMPARE(s.played(), QStringList{"send:sounds/send.mp3"});
}

void TestChatScreen::reopenedRoomShowsNewest()
{
    // Reopening is simulated by destroying the controller and making a new one on the same holder.
    Screen s({msg(1, Other), msg(2, Other), msg(3, Other)});
    QVERIFY(s.loaded());
    s.settle();
    s.screen.reset(); // back to the rooms
    s.scrolls.reset();
    s.sounds.clear();
    // opened again: the holder's messages are there at once; the list jumps to the newest
    s.screen = s.make();
    // The holder already has messages, so the new controller schedules its jump right away,
    // without waiting for a load.
    QVERIFY(s.screen->scrollScheduled());
    s.settle();
    QCOMPARE(s.scrollKinds(), QStringList{"jump"});
    QVERIFY(s.played().isEmpty());
    QCOMPARE(s.screen->lastMessageId(), std::optional<qint64>(3));
    // and later arrivals glide as usual
    QVERIFY(s.serverShows({msg(1, Other), msg(2, Other), msg(3, Other), msg(4, Other)}));
    s.settle();
    // The spy was recreated by make(), so the list holds only the new controller's jump and the
    // later glide.
    QCOMPARE(s.scrollKinds(), (QStringList{"jump", "glide"}));
}

void TestChatScreen::replyCarriesTheAnsweredMessage()
{
    Screen s({msg(1, Other, "вопрос"), msg(2, Me, "ещё")});
    QVERIFY(s.loaded());
    QVERIFY(s.screen->replyTo().isEmpty());
    s.screen->replyToMessage(99); // not in the list: ignored
    QVERIFY(s.screen->replyTo().isEmpty());
    s.screen->replyToMessage(1);
    // The reply preview takes its nick and text from the message with that id in the list.
    QCOMPARE(s.screen->replyTo().value("nick").toString(), QStringLiteral("Ann"));
    QCOMPARE(s.screen->replyTo().value("text").toString(), QStringLiteral("вопрос"));
    s.f.server.enqueue(Match::action("POST", "messages"), Answer::data({{"message_id", 3}}));
    s.screen->setComposerText(QStringLiteral("ответ"));
    s.screen->submitComposer();
    QVERIFY(s.screen->replyTo().isEmpty()); // one reply per answer
    QVERIFY(spinUntil(
        [&] { return s.f.server.requestsMatching(Match::action("POST", "messages")).size(); }));
    const QJsonObject body =
        s.f.server.requestsMatching(Match::action("POST", "messages")).first().json();
    // The POST body carries the answered message's id next to the text.
    QCOMPARE(body.value("replied_to").toInteger(), 1);
    QCOMPARE(body.value("content").toString(), QStringLiteral("ответ"));
}

// The held error lands only after the user has typed something new; that new text must survive the
// failure.
void TestChatScreen::failedSendKeepsNewTyping()
{
    Screen s({msg(1, Other)});
    QVERIFY(s.loaded());
    Hold hold;
    s.f.server.enqueue(Match::action("POST", "messages"),
                       Answer::error("Сервер недоступен").heldBy(hold));
    QSignalSpy finished(s.screen.get(), &ChatScreenController::sendFinished);
    s.screen->setComposerText(QStringLiteral("first"));
    s.screen->submitComposer();
    QVERIFY(spinUntil([&] { return hold.waiting() == 1; }));
    s.screen->setComposerText(QStringLiteral("second"));
    hold.release();
    QVERIFY(finished.wait());
    // The failed text goes into pending sends, not back into the composer, so "second" is not
    // overwritten by "first".
    QCOMPARE(s.screen->composerText(), QStringLiteral("second"));
}

void TestChatScreen::draftKeptPerRoom()
{
    // Drafts live with the room's holder, so a new controller for the same room gets the text
    // back, and an emptied composer clears it.
    Screen s({msg(1, Other)});
    QVERIFY(s.loaded());
    s.screen->setComposerText(QStringLiteral("черновик"));
    s.screen.reset();
    s.screen = s.make();
    QCOMPARE(s.screen->composerText(), QStringLiteral("черновик"));
    s.screen->setComposerText(QString());
    s.screen.reset();
    s.screen = s.make();
    QCOMPARE(s.screen->composerText(), QString());
}

void TestChatScreen::pastedImageAndDroppedFilesAreSent()
{
    Screen s({msg(1, Other)});
    QVERIFY(s.loaded());
    QTemporaryDir dir;
    const QString picture = dir.filePath("shot.png");
    QFile file(picture);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("png bytes");
    file.close();

    // With no image on the fake clipboard, pasteImage() returns false so the text field can handle
    // the paste.
    QVERIFY(!s.screen->pasteImage()); // nothing on the clipboard: the field pastes text
    s.clipboard.imagePath = picture;
    const Match upload = Match::action("POST", "upload");
    // Upload and message posts are answered every time, since both the paste and the dropped file
    // send one each.
    s.f.server.always(upload, Answer::data({{"url", "/uploads/x.png"}}));
    s.f.server.always(Match::action("POST", "messages"), Answer::data({{"message_id", 5}}));
    QVERIFY(s.screen->pasteImage());
    QVERIFY(spinUntil([&] { return s.f.server.requestsMatching(upload).size() == 1; }));

    // A remote URL is refused, while a local file path is accepted and uploaded.
    QVERIFY(!s.screen->sendUrls({QUrl("https://example.com/a.png")}));
    QVERIFY(s.screen->sendUrls({QUrl::fromLocalFile(picture)}));
    QVERIFY(spinUntil([&] { return s.f.server.requestsMatching(upload).size() == 2; }));
    // The second upload's multipart part carries the file's own name.
    QCOMPARE(s.f.server.requestsMatching(upload)[1].parts.first().filename, QByteArray("shot.png"));
}

void TestChatScreen::copyAndOpenFile()
{
    Screen s({msg(1, Other)});
    // An empty copy puts nothing on the clipboard and shows no notice.
    s.screen->copyText(QString());
    QVERIFY(!app::Notices::instance()->visible());
    s.screen->copyText(QStringLiteral(" as stored "));
    // Copied text is kept as stored, surrounding spaces included.
    QCOMPARE(s.clipboard.text, QStringLiteral(" as stored "));
    QCOMPARE(app::Notices::instance()->text(), QStringLiteral("Текст скопирован"));
    // The copy notice is shown for 1000 ms.
    QCOMPARE(app::Notices::instance()->timer()->interval(), 1000);

    // A null value shows a notice and never calls the launcher.
    s.screen->openFile(QVariant());
    QCOMPARE(app::Notices::instance()->text(), QStringLiteral("Ссылка на файл отсутствует"));
    QVERIFY(s.launcher.opened.isEmpty());
    s.screen->openFile(QStringLiteral(" /uploads/a.bin "));
    QCOMPARE(s.launcher.opened,
             QList<QUrl>{QUrl("https://" + s.f.server.host() + "/uploads/a.bin")});
    // When the launcher reports failure, a notice says the file could not be opened.
    s.launcher.result = false;
    s.screen->openFile(QStringLiteral("https://x.example/f.pdf"));
    QCOMPARE(app::Notices::instance()->text(), QStringLiteral("Не удалось открыть файл"));
}

void TestChatScreen::linksOpenOnlyHttp_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("launcherAnswers");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QString>("notice");
    // Only http and https links reach the launcher; other schemes are dropped without a notice,
    // and a launcher failure gives one.
    QTest::newRow("https") << "https://a.example/x?y=1" << true << true << "";
    QTest::newRow("http") << "http://a.example" << true << true << "";
    QTest::newRow("launcher fails") << "https://a.example" << false << true
                                    << "Не удалось открыть ссылку";
    QTest::newRow("file") << "file:///etc/passwd" << true << false << "";
    QTest::newRow("script") << "javascript:alert(1)" << true << false << "";
    QTest::newRow("custom scheme") << "zelto://auth?auth_data=x" << true << false << "";
}

void TestChatScreen::linksOpenOnlyHttp()
{
    QFETCH(QString, link);
    QFETCH(bool, launcherAnswers);
    QFETCH(bool, opened);
    QFETCH(QString, notice);
    Screen s({msg(1, Other)});
    s.launcher.result = launcherAnswers;
    s.screen->openLink(link);
    // An opened link must reach the launcher unchanged, as the same QUrl the link string parses
    // to.
    QCOMPARE(s.launcher.opened, opened ? QList<QUrl>{QUrl(link)} : QList<QUrl>{});
    QCOMPARE(app::Notices::instance()->visible(), !notice.isEmpty());
    if (!notice.isEmpty())
        QCOMPARE(app::Notices::instance()->text(), notice);
}

// No camera at all is told apart from a camera that failed.
void TestChatScreen::missingCameraSaysSo()
{
    Screen s({msg(1, Other)});
    // Each camera outcome sets its own notice text; the missing case also sets its background.
    s.screen->cameraMissing();
    QCOMPARE(app::Notices::instance()->text(), QStringLiteral("Камера не найдена"));
    QCOMPARE(app::Notices::instance()->background(), QColor::fromRgba(0xFFFF4D5A));
    s.screen->cameraFailed();
    QCOMPARE(app::Notices::instance()->text(), QStringLiteral("Не удалось сделать фотографию"));
}

void TestChatScreen::noLiveActivityOnDesktop()
{
    // Logs are captured from before the screen is made, so lines from start-up count too.
    LogCapture logs;
    Screen s({msg(1, Other)});
    QVERIFY(s.loaded());
    QVERIFY(s.serverShows({msg(1, Other), msg(2, Other)}));
    spin(20);
    // Neither a load nor a new arrival may log a line starting with either of these two prefixes.
    QVERIFY(logs.linesStartingWith(QStringLiteral("🏝️")).isEmpty());
    QVERIFY(logs.linesStartingWith(QStringLiteral("🖼️")).isEmpty());
}

// Creates the application object QTest needs and runs every private slot, with init() before each.
QTEST_MAIN(TestChatScreen)
#include "tst_chat_screen.moc"
