// RoomsScreenController against a scripted server: the three dialogs' flows (clock-made and
// trimmed codes, unknown logins, failed direct rooms, a screen closed mid-flow), the WebSocket
// notices and reload, sign-out, and the update dialog's buttons.

#include "app/navigator.h"
#include "app/notices.h"
#include "client/holder_test_kit.h"
#include "core/providers/auth_notifier.h"
#include "features/rooms/providers/rooms_notifier.h"
#include "features/rooms/screens/rooms_screen.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace zelto;
using namespace zelto::test;
using rooms::RoomsNotifier;
using rooms::RoomsScreenController;
using Dialog = RoomsScreenController::Dialog;

namespace {

// Fixed time handed to every controller through the clock dependency. The clock-made room code
// expected in createRoomCode_data, "0123456", is the last seven digits of this value
// (1700000123456), so changing one means changing the other.
constexpr qint64 FixedClock = 1'700'000'123'456;

// The one matcher for room-list loads. The fixture's standing answer and each test's count of
// reloads use it, so both always refer to the same request.
Match roomsGet()
{
    return Match::action("GET", "rooms");
}

// A signed-in account (or none), the two holders, and a controller wired to them with short
// reconnection delays, a fixed clock and a recorded URL launcher.
struct ScreenFixture
{
    // Owns the scripted server, the token store and the settings that both holders and the
    // controller talk to. It must outlive the notifiers built from it, which is why it is declared
    // first.
    HolderFixture f;
    // Created in the constructor after any sign-in, so its session check sees the stored token and
    // the queued answer for "me".
    std::unique_ptr<providers::AuthNotifier> auth;
    std::unique_ptr<RoomsNotifier> rooms;
    // Every URL the controller asked to launch, in order. The update-dialog tests compare it to an
    // empty list or to exactly one URL.
    QList<QUrl> opened;
    // Shared rather than owned by one controller, so the set of declined update versions survives
    // when a screen is destroyed and another is built from deps(). declinedUpdateNotOfferedAgain
    // depends on that.
    std::shared_ptr<QSet<QString>> declined = std::make_shared<QSet<QString>>();

    explicit ScreenFixture(bool signedIn = true)
    {
        // Signing in stores a token, and the queued "me" answer gives user 7 named "ann". Without
        // it the auth holder ends with no user, as startUpWithoutUser needs. That answer is the
        // single request joinRoom counts as "only the session check".
        if (signedIn) {
            f.signIn();
            f.server.enqueue(Match::action("GET", "me"),
                             Answer::data({{"user", userJson(7, "ann")}}));
        }
        auth = std::make_unique<providers::AuthNotifier>(f.settings(), &f.store);
        // Waits for the session check to finish before anything else is built, so tests start from
        // a settled auth state and never race with the "me" request.
        spinUntil([&] { return !auth->state().isLoading(); });
        rooms = std::make_unique<RoomsNotifier>(f.settings(), &f.store);
        // every later rooms load finds the same list unless a test scripts otherwise
        f.server.always(roomsGet(), Answer::data(roomsData({roomJson("a")})));
    }

    // Builds a fresh dependency set for each controller. Several screens made from one fixture
    // share the holders, the URL record and the declined set, but nothing else.
    RoomsScreenController::Dependencies deps(bool checkForUpdate = false)
    {
        RoomsScreenController::Dependencies d;
        d.auth = auth.get();
        d.rooms = rooms.get();
        d.settings = f.settings();
        d.store = &f.store;
        // Reconnection steps shrink to milliseconds, so the outage tests can watch several failed
        // attempts within their spin limits.
        d.reconnect.secondLength = std::chrono::milliseconds(5);
        d.clock = [] { return FixedClock; };
        // Records each URL and reports success, so no browser is started and the test can check
        // exactly what would have opened.
        d.openUrl = [this](const QUrl &url) {
            opened.append(url);
            return true;
        };
        // Off by default, so only the update tests queue and expect a "version" request.
        d.checkForUpdate = checkForUpdate;
        // Compared with the server's "version" field. The update text is checked for "Текущая
        // версия: 1.2".
        d.installedVersion = QStringLiteral("1.2");
        d.updateTimeout = std::chrono::milliseconds(2000);
        d.declinedUpdates = declined;
        return d;
    }

    std::unique_ptr<RoomsScreenController> screen(bool checkForUpdate = false)
    {
        return std::make_unique<RoomsScreenController>(deps(checkForUpdate));
    }
};

// Notices is a process-wide singleton, so a notice shown by one test is still there in the next
// unless init() hides it.
app::Notices *notices()
{
    return app::Notices::instance();
}

} // namespace

class TestRoomsScreen : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void startUpLoadsRoomsAndConnects();
    void startUpWithoutUser();
    void createRoomCode_data();
    void createRoomCode();
    void joinRoom_data();
    void joinRoom();
    void refusedJoinOrCreateKeepsListAndDialog_data();
    void refusedJoinOrCreateKeepsListAndDialog();
    void directMessageOpensRoomWhateverTheCase();
    void directMessageUnknownLogin();
    void directRoomFailure();
    void resultsDroppedWhenScreenClosed();
    void openingDialogsEmptiesFields();
    void webSocketNotices();
    void webSocketEvents_data();
    void webSocketEvents();
    void openingRoomsReplacesTheOpenChat();
    void signOutReturnsToGate();
    void signOutReportsNoLostConnection();
    void editProfileClosesMenuAndPushes();
    void updateDialogButtons_data();
    void updateDialogButtons();
    void declinedUpdateNotOfferedAgain();
};

// The navigator and the notices outlive each test function. Clearing both makes the depth, route
// and visible() checks start from an empty stack and no notice.
void TestRoomsScreen::init()
{
    app::Navigator::instance()->popToHome();
    notices()->hideCurrent();
}

void TestRoomsScreen::startUpLoadsRoomsAndConnects()
{
    ScreenFixture s;
    auto screen = s.screen();
    QVERIFY(screen->hasUser());
    QCOMPARE(screen->userName(), QStringLiteral("ann"));
    // Building the controller must not connect. The socket only opens from start().
    QCOMPARE(s.f.server.webSocketCount(), 0); // nothing before the first frame
    // Before any answer the list is not known: the first frame shows the spinner, not "no rooms".
    QVERIFY(screen->isLoading());
    QVERIFY(screen->rooms().isEmpty());
    // The second start() must be ignored. The single WebSocket and the single rooms request
    // checked below prove it.
    screen->start();
    screen->start(); // once per screen
    QVERIFY(screen->isLoading());
    QVERIFY(spinUntil([&] { return !screen->isLoading() && screen->rooms().size() == 1; }));
    QCOMPARE(screen->rooms().first().toMap().value("code").toString(), QStringLiteral("a"));
    QCOMPARE(screen->rooms().first().toMap().value("displayName").toString(), QStringLiteral("a"));
    QVERIFY(s.f.server.waitForWebSocketMessages(1));
    QCOMPARE(s.f.server.webSocketCount(), 1);
    // The first frame on a new socket identifies the account. Its user_id 7 comes from the
    // fixture's "me" answer.
    QCOMPARE(QJsonDocument::fromJson(s.f.server.webSocketMessages().first().toUtf8()).object(),
             QJsonObject({{"type", "auth"}, {"user_id", 7}}));
    QCOMPARE(s.f.server.requestsMatching(roomsGet()).size(), 1);
}

void TestRoomsScreen::startUpWithoutUser()
{
    // No sign-in: no token and no queued "me", so the auth holder ends without a user.
    ScreenFixture s(false);
    auto screen = s.screen();
    LogCapture logs;
    screen->start();
    // With no user, start() only logs this warning and opens no socket. The list still loads from
    // the fixture's standing rooms answer, so loading ends.
    QVERIFY(
        logs.has(QStringLiteral("⚠️ WebSocket: пользователь не найден")));
    QVERIFY(spinUntil([&] { return !screen->isLoading(); }));
    QCOMPARE(s.f.server.webSocketAttempts(), 0);
    // Ignored without a user, so the dialog stays closed.
    screen->showProfileMenu(); // only with a signed-in user
    QCOMPARE(screen->dialog(), RoomsScreenController::NoDialog);
}

void TestRoomsScreen::createRoomCode_data()
{
    // What the user types into the code field, and what the POST body's "code" must hold.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sent");
    // An empty or blank field is replaced by a code made from the fixed clock, not sent as typed.
    QTest::newRow("empty: from the clock") << ""
                                           << "0123456";
    QTest::newRow("white space only: from the clock") << " \t "
                                                      << "0123456";
    QTest::newRow("trimmed") << "  myroom \t"
                             << "myroom";
    // Only the ends are trimmed; the space inside the code is kept.
    QTest::newRow("inner space kept") << " my room "
                                      << "my room";
}

void TestRoomsScreen::createRoomCode()
{
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    ScreenFixture s;
    auto screen = s.screen();
    const Match create = Match::action("POST", "rooms");
    // The server echoes the expected code back, so a success path runs whatever the row.
    s.f.server.enqueue(create, Answer::data({{"code", sent}}));
    screen->showCreateRoomDialog();
    QCOMPARE(screen->dialog(), RoomsScreenController::CreateRoomDialog);
    screen->setRoomCodeText(typed);
    screen->confirmCreateRoom();
    // The dialog closes only after the server answers, so the test waits instead of checking at
    // once.
    QVERIFY(spinUntil([&] { return screen->dialog() == RoomsScreenController::NoDialog; }));
    const auto posts = s.f.server.requestsMatching(create);
    QCOMPARE(posts.size(), 1);
    QCOMPARE(posts.first().json(), QJsonObject({{"type", "group"}, {"code", sent}}));
    QCOMPARE(screen->roomCodeText(), QString());
    // At least one load, because a successful create reloads the list even though start() was
    // never called here.
    QVERIFY(s.f.server.requestsMatching(roomsGet()).size() >= 1); // the list was reloaded
}

void TestRoomsScreen::joinRoom_data()
{
    QTest::addColumn<QString>("typed");
    // Unlike create, joining has no clock fallback: blank input is refused locally.
    QTest::addColumn<QString>("sent"); // "" when nothing may be sent
    QTest::newRow("empty does nothing") << ""
                                        << "";
    QTest::newRow("white space does nothing") << "   "
                                              << "";
    QTest::newRow("trimmed") << "\tteam-7  "
                             << "team-7";
}

void TestRoomsScreen::joinRoom()
{
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    ScreenFixture s;
    auto screen = s.screen();
    const Match join = Match::action("PUT", "rooms");
    // Queued even for the blank rows, where it must stay unused.
    s.f.server.enqueue(join, Answer::data());
    screen->showJoinRoomDialog();
    screen->setRoomCodeText(typed);
    screen->confirmJoinRoom();
    if (sent.isEmpty()) {
        // Gives any wrong request time to reach the server before the counts are checked.
        spin(50);
        QCOMPARE(screen->dialog(), RoomsScreenController::JoinRoomDialog);
        QCOMPARE(screen->roomCodeText(), typed);
        // Only the fixture's "me" request reached the server: no PUT, and no rooms load, since
        // start() was not called.
        QCOMPARE(s.f.server.requestCount(), 1); // only the session check
        return;
    }
    QVERIFY(spinUntil([&] { return screen->dialog() == RoomsScreenController::NoDialog; }));
    QCOMPARE(s.f.server.requestsMatching(join).size(), 1);
    QCOMPARE(s.f.server.requestsMatching(join).first().json(), QJsonObject({{"code", sent}}));
    QCOMPARE(screen->roomCodeText(), QString());
}

void TestRoomsScreen::refusedJoinOrCreateKeepsListAndDialog_data()
{
    QTest::addColumn<bool>("create");
    QTest::addColumn<QString>("message");
    QTest::newRow("create with a taken code")
        << true << QStringLiteral("Комната с таким кодом уже существует");
    QTest::newRow("join an unknown code") << false << QStringLiteral("Комната не найдена");
}

void TestRoomsScreen::refusedJoinOrCreateKeepsListAndDialog()
{
    QFETCH(bool, create);
    QFETCH(QString, message);
    ScreenFixture s;
    auto screen = s.screen();
    screen->start();
    QVERIFY(spinUntil([&] { return !screen->isLoading() && screen->rooms().size() == 1; }));
    // A 409 carrying the server's message. That text must become the notice word for word.
    s.f.server.enqueue(Match::action(create ? "POST" : "PUT", "rooms"),
                       Answer::error(message, QJsonValue::Undefined, 409));
    if (create)
        screen->showCreateRoomDialog();
    else
        screen->showJoinRoomDialog();
    screen->setRoomCodeText(QStringLiteral("taken"));
    if (create)
        screen->confirmCreateRoom();
    else
        screen->confirmJoinRoom();
    // The refusal arrives asynchronously, so the checks wait for the notice first.
    QVERIFY(spinUntil([&] { return notices()->visible(); }));
    // The refusal is told in a notice, without the error's "Exception: " form ...
    QCOMPARE(notices()->text(), message);
    // The red background shared by the other failure notices in this file.
    QCOMPARE(notices()->background(), QColor(0xFF, 0x4D, 0x5A));
    // ... the list stays (no error view) ...
    QVERIFY(!screen->isLoading());
    QVERIFY(!screen->hasError());
    QCOMPARE(screen->rooms().size(), 1);
    // ... and the dialog keeps the typed code so it can be corrected.
    QCOMPARE(screen->dialog(), create ? RoomsScreenController::CreateRoomDialog
                                      : RoomsScreenController::JoinRoomDialog);
    QCOMPARE(screen->roomCodeText(), QStringLiteral("taken"));
}

void TestRoomsScreen::directMessageOpensRoomWhateverTheCase()
{
    ScreenFixture s;
    auto screen = s.screen();
    // "Johnny" comes first and only starts with the typed login. The POST body below must name
    // user 5, so the login has to match a whole name, regardless of case.
    s.f.server.enqueue(
        Match::action("GET", "users"),
        Answer::data({{"users", QJsonArray{userJson(3, "Johnny"), userJson(5, "John")}}}));
    // The server's answer gives the new room's code, which becomes the chat route's argument.
    s.f.server.enqueue(Match::action("POST", "rooms"), Answer::data({{"code", "dm-5"}}));
    screen->showCreateDMDialog();
    // The spaces are trimmed before the search, as the "search" query check below shows.
    screen->setLoginText(QStringLiteral("  john "));
    screen->confirmCreateDM();
    // Success leaves the rooms screen for a pushed chat page. Depth 1 is that single page on a
    // stack emptied by init().
    QVERIFY(spinUntil([&] { return app::Navigator::instance()->depth() == 1; }));
    const auto entry = app::Navigator::instance()->entries().last();
    QCOMPARE(entry.route, QStringLiteral("/chat"));
    QCOMPARE(entry.argument.toString(), QStringLiteral("dm-5"));
    QCOMPARE(screen->dialog(), RoomsScreenController::NoDialog);
    QCOMPARE(screen->loginText(), QString());
    QCOMPARE(
        s.f.server.requestsMatching(Match::action("GET", "users")).first().queryValue("search"),
        std::optional<QString>("john"));
    QCOMPARE(s.f.server.requestsMatching(Match::action("POST", "rooms")).first().json(),
             QJsonObject({{"type", "dm"}, {"user_id", 5}}));
}

void TestRoomsScreen::directMessageUnknownLogin()
{
    ScreenFixture s;
    auto screen = s.screen();
    // "bobby" only starts with "bob", so the lookup finds no user and no room is asked for.
    s.f.server.enqueue(Match::action("GET", "users"),
                       Answer::data({{"users", QJsonArray{userJson(3, "bobby")}}}));
    screen->showCreateDMDialog();
    screen->setLoginText(QStringLiteral("  bob\t"));
    screen->confirmCreateDM();
    QVERIFY(spinUntil([&] { return notices()->visible(); }));
    // The notice quotes the trimmed login, while the field keeps exactly what was typed.
    QCOMPARE(notices()->text(), QStringLiteral("Пользователь \"bob\" не найден"));
    QCOMPARE(notices()->background(), QColor(0xFF, 0x4D, 0x5A));
    // Failure notices stay up for 4000 ms; the reconnected notice below uses 3000 ms.
    QCOMPARE(notices()->timer()->interval(), 4000);
    QCOMPARE(screen->dialog(), RoomsScreenController::DirectMessageDialog);
    QCOMPARE(screen->loginText(), QStringLiteral("  bob\t"));
    QCOMPARE(s.f.server.requestsMatching(Match::action("POST", "rooms")).size(), 0);
    QCOMPARE(app::Navigator::instance()->depth(), 0);
}

void TestRoomsScreen::directRoomFailure()
{
    ScreenFixture s;
    auto screen = s.screen();
    s.f.server.enqueue(Match::action("GET", "users"),
                       Answer::data({{"users", QJsonArray{userJson(5, "john")}}}));
    // The server's own text is not shown. The notice uses a fixed message for failed direct rooms.
    s.f.server.enqueue(Match::action("POST", "rooms"), Answer::error("Нельзя"));
    screen->showCreateDMDialog();
    screen->setLoginText(QStringLiteral("john"));
    screen->confirmCreateDM();
    QVERIFY(spinUntil([&] { return notices()->visible(); }));
    QCOMPARE(notices()->text(), QStringLiteral("Не удалось создать личный чат"));
    QCOMPARE(notices()->background(), QColor(0xFF, 0x4D, 0x5A));
    QCOMPARE(notices()->timer()->interval(), 4000);
    QCOMPARE(screen->dialog(), RoomsScreenController::DirectMessageDialog);
    QCOMPARE(screen->loginText(), QStringLiteral("john"));
    QCOMPARE(app::Navigator::instance()->depth(), 0);
}

void TestRoomsScreen::resultsDroppedWhenScreenClosed()
{
    ScreenFixture s;
    auto screen = s.screen();
    // Holds the users answer on the server until release(), so the screen can be destroyed while
    // its lookup is still in flight.
    Hold hold;
    s.f.server.enqueue(Match::action("GET", "users"),
                       Answer::data({{"users", QJsonArray{userJson(5, "john")}}}).heldBy(hold));
    screen->showCreateDMDialog();
    // "ghost" is not in the held answer, so a living screen would show a "not found" notice when
    // the answer arrives.
    screen->setLoginText(QStringLiteral("ghost"));
    screen->confirmCreateDM();
    QVERIFY(spinUntil([&] { return hold.waiting() == 1; }));
    // The controller is destroyed before the answer arrives. Afterwards neither a notice nor a
    // navigation may come from the finished request.
    screen.reset();
    hold.release();
    spin(100);
    QVERIFY(!notices()->visible()); // "not found" would have been shown to a live screen
    QCOMPARE(app::Navigator::instance()->depth(), 0);
}

void TestRoomsScreen::openingDialogsEmptiesFields()
{
    ScreenFixture s;
    auto screen = s.screen();
    // Create and join share one code field, so leftover text from one dialog could leak into the
    // other unless opening a dialog empties it.
    screen->showCreateRoomDialog();
    screen->setRoomCodeText(QStringLiteral("left over"));
    screen->closeDialog();
    screen->showJoinRoomDialog(); // shares the code field
    QCOMPARE(screen->roomCodeText(), QString());
    // Set while the join dialog is open, to show that opening the direct-message dialog clears the
    // login field too.
    screen->setLoginText(QStringLiteral("x"));
    screen->showCreateDMDialog();
    QCOMPARE(screen->loginText(), QString());
    QCOMPARE(screen->dialog(), RoomsScreenController::DirectMessageDialog);
}

void TestRoomsScreen::webSocketNotices()
{
    ScreenFixture s;
    auto screen = s.screen();
    screen->start();
    // One message means the socket opened and sent its auth frame.
    QVERIFY(s.f.server.waitForWebSocketMessages(1)); // open: the auth message arrived
    QVERIFY(!notices()->visible());                  // a first opening is not announced

    // The server drops the open socket. The lost notice has a wifi-off icon and lasts 4000 ms, and
    // the title-bar flag is raised.
    s.f.server.abortWebSocket();
    QVERIFY(spinUntil([&] { return notices()->visible(); }));
    QCOMPARE(notices()->text(), QStringLiteral("Соединение с Zelto потеряно"));
    QCOMPARE(notices()->background(), QColor(0xFF, 0x4D, 0x5A));
    QCOMPARE(notices()->icon(), QStringLiteral("wifi-off"));
    QCOMPARE(notices()->timer()->interval(), 4000);
    QVERIFY(screen->connectionLost());

    // The second auth frame comes from the automatic reconnection. After it the notice changes to
    // the green "restored" one.
    QVERIFY(s.f.server.waitForWebSocketMessages(2));
    QVERIFY(spinUntil(
        [&] { return notices()->text() != QStringLiteral("Соединение с Zelto потеряно"); }));
    QCOMPARE(notices()->text(), QStringLiteral("Соединение с Zelto восстановлено"));
    QCOMPARE(notices()->background(), QColor(0x4C, 0xAF, 0x50));
    QCOMPARE(notices()->icon(), QStringLiteral("wifi"));
    QCOMPARE(notices()->timer()->interval(), 3000);
    QVERIFY(!screen->connectionLost());

    // An outage is told once: the failed attempts that follow keep only the title bar's mark.
    s.f.server.refuseWebSockets(TestServer::WebSocketRefusal::Drop);
    int lost = 0;
    // Owns the connection below. The lambda captures locals, so it is cut when this object is
    // destroyed at the end of the function.
    QObject context;
    connect(notices(), &app::Notices::changed, &context, [&] {
        if (notices()->visible() &&
            notices()->text() == QStringLiteral("Соединение с Zelto потеряно"))
            ++lost;
    });
    const int attemptsBefore = s.f.server.webSocketAttempts();
    s.f.server.abortWebSocket();
    // Three more failed attempts give the notice three chances to repeat; the counter must still
    // be 1.
    QVERIFY(spinUntil([&] { return s.f.server.webSocketAttempts() >= attemptsBefore + 3; }));
    QCOMPARE(lost, 1);
    QVERIFY(screen->connectionLost());

    // the next successful opening clears the mark
    s.f.server.refuseWebSockets(TestServer::WebSocketRefusal::None);
    QVERIFY(spinUntil([&] { return !screen->connectionLost(); }));

    // a closed screen stops reconnecting
    const int attempts = s.f.server.webSocketAttempts();
    // After the screen is destroyed no timer may reconnect. The attempt count must stay fixed
    // during the 200 ms wait.
    screen.reset();
    spin(200);
    QCOMPARE(s.f.server.webSocketAttempts(), attempts);
}

void TestRoomsScreen::webSocketEvents_data()
{
    QTest::addColumn<QJsonObject>("event");
    QTest::addColumn<bool>("reloads");
    // Only the "type" field selects the reload. A "rooms_changed" key without that type does
    // nothing.
    QTest::newRow("rooms_changed") << QJsonObject{{"type", "rooms_changed"}} << true;
    QTest::newRow("other type") << QJsonObject{{"type", "message_new"}, {"room", "a"}} << false;
    QTest::newRow("no type") << QJsonObject{{"rooms_changed", true}} << false;
}

void TestRoomsScreen::webSocketEvents()
{
    QFETCH(QJsonObject, event);
    QFETCH(bool, reloads);
    ScreenFixture s;
    auto screen = s.screen();
    screen->start();
    QVERIFY(spinUntil([&] { return !screen->isLoading(); }));
    QVERIFY(s.f.server.waitForWebSocketMessages(1));
    // Records only the states the rooms holder emits after this point, so the startup load is not
    // counted.
    StateLog<RoomsNotifier, rooms::RoomsState> states(s.rooms.get());
    LogCapture logs;
    QVERIFY(s.f.server.sendJson(event));
    if (!reloads) {
        spin(150);
        // Still one load, the one from start(), and no state change at all.
        QCOMPARE(s.f.server.requestsMatching(roomsGet()).size(), 1);
        QCOMPARE(states.size(), 0);
        return;
    }
    // A second load, started by the event.
    QVERIFY(spinUntil([&] { return s.f.server.requestsMatching(roomsGet()).size() == 2; }));
    QVERIFY(spinUntil([&] { return states.size() == 1; }));
    // One new state, and it is not a loading one: the reload replaces the list without showing the
    // spinner.
    QVERIFY(!states.last().isLoading()); // the list stays on screen while it reloads
    QVERIFY(logs.has(QStringLiteral("🔄 WebSocket: комнаты изменились")));
}

// Beside the list on a wide window, a room picked while another chat is open takes its place.
void TestRoomsScreen::openingRoomsReplacesTheOpenChat()
{
    ScreenFixture s;
    auto screen = s.screen();
    auto *navigator = app::Navigator::instance();
    // The first chat is pushed onto an empty stack.
    screen->openRoom(QStringLiteral("a"));
    QCOMPARE(navigator->routes(), QStringList{"/chat"});
    // A different room with a chat on top replaces that chat, so the stack stays one page deep.
    screen->openRoom(QStringLiteral("b"));
    QCOMPARE(navigator->routes(), QStringList{"/chat"});
    QCOMPARE(navigator->entries().last().argument.toString(), QStringLiteral("b"));
    // Counts stack changes from here, to show that reopening the room already on top changes
    // nothing.
    QSignalSpy changes(navigator, &app::Navigator::stackChanged);
    screen->openRoom(QStringLiteral("b")); // already open: nothing happens
    QCOMPARE(changes.size(), 0);
    // another page on top (the profile): the chat opens above it as before
    navigator->push(QStringLiteral("/profile"));
    screen->openRoom(QStringLiteral("a"));
    // With another page on top, the new chat is pushed above it, and the earlier chat stays below.
    QCOMPARE(navigator->routes(), QStringList({"/chat", "/profile", "/chat"}));
}

void TestRoomsScreen::signOutReturnsToGate()
{
    ScreenFixture s;
    // a rooms screen on a page of its own: sign-out closes it, the gate shows sign-in below
    app::Navigator::instance()->push(QStringLiteral("/rooms"));
    auto screen = s.screen();
    s.f.server.enqueue(Match::action("DELETE", "auth"), Answer::data());
    screen->showProfileMenu();
    QCOMPARE(screen->dialog(), RoomsScreenController::ProfileMenu);
    screen->showLogoutDialog();
    QCOMPARE(screen->dialog(), RoomsScreenController::LogoutDialog);
    // The dialog closes at once; the server answer and the empty stack follow asynchronously.
    screen->confirmLogout();
    QCOMPARE(screen->dialog(), RoomsScreenController::NoDialog);
    QVERIFY(spinUntil([&] { return app::Navigator::instance()->depth() == 0; }));
    QVERIFY(!s.auth->state().hasUser());
    // Sign-out also clears the stored token.
    QVERIFY(!s.f.token());
}

// Signing out ends the account's WebSocket on the server's side; that end is no lost connection
// to report, neither on the rooms screen nor on the sign-in screen that follows.
void TestRoomsScreen::signOutReportsNoLostConnection()
{
    ScreenFixture s;
    auto screen = s.screen();
    screen->start();
    QVERIFY(s.f.server.waitForWebSocketMessages(1));
    int lost = 0;
    QObject context;
    connect(notices(), &app::Notices::changed, &context, [&] {
        if (notices()->visible() &&
            notices()->text() == QStringLiteral("Соединение с Zelto потеряно"))
            ++lost;
    });
    Hold answer;
    // The sign-out answer is held, so the socket can close while the account is still signing out,
    // as the server does when it ends a session.
    s.f.server.enqueue(Match::action("DELETE", "auth"), Answer::data().heldBy(answer));
    screen->confirmLogout();
    QVERIFY(spinUntil([&] { return answer.waiting() == 1; }));
    // Dropped while the DELETE is pending. This drop must not count as an outage.
    s.f.server.abortWebSocket(); // the server closes the signed-out account's connection
    answer.release();
    // Wait for the auth state to lose its user, so the checks run after sign-out completes.
    QVERIFY(spinUntil([&] { return !s.auth->state().hasUser(); }));
    spin(100);
    QCOMPARE(lost, 0);
    QVERIFY(!screen->connectionLost());
    // Taken after sign-out. A second wait checks that no reconnection follows.
    const int attempts = s.f.server.webSocketAttempts();
    spin(100);
    QCOMPARE(s.f.server.webSocketAttempts(), attempts); // and no reconnecting
}

void TestRoomsScreen::editProfileClosesMenuAndPushes()
{
    ScreenFixture s;
    auto screen = s.screen();
    screen->showProfileMenu();
    // Closes the profile menu and pushes the profile page onto the stack emptied by init().
    screen->editProfile();
    QCOMPARE(screen->dialog(), RoomsScreenController::NoDialog);
    QCOMPARE(app::Navigator::instance()->routes(), QStringList{"/profile"});
}

void TestRoomsScreen::updateDialogButtons_data()
{
    // The server's "version" answer, whether the user accepts, and the one URL expected to open.
    QTest::addColumn<QJsonObject>("data");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("opened"); // "" when nothing may be opened
    QTest::newRow("accept opens the address")
        << QJsonObject{{"version", "1.3"}, {"download_url", "https://example.org/z.exe"}} << true
        << "https://example.org/z.exe";
    // "fallback" stands for the download page on the test server's host. Its URL is built below,
    // because the host is only known once the server runs.
    QTest::newRow("accept without address opens the download page")
        << QJsonObject{{"version", "1.3"}} << true << "fallback";
    // Accepting still closes the dialog, but a file address must not reach the launcher.
    QTest::newRow("accept refuses a non-web address")
        << QJsonObject{{"version", "1.3"}, {"download_url", "file:///etc/passwd"}} << true << "";
    QTest::newRow("decline opens nothing")
        << QJsonObject{{"version", "1.3"}, {"download_url", "https://example.org/z.exe"}} << false
        << "";
}

void TestRoomsScreen::updateDialogButtons()
{
    QFETCH(QJsonObject, data);
    QFETCH(bool, accept);
    QFETCH(QString, opened);
    ScreenFixture s;
    // Queued before the controller exists, so the check that start() triggers finds it.
    s.f.server.enqueue(Match::action("GET", "version"), Answer::data(data));
    // true turns the update check on for this controller.
    auto screen = s.screen(true);
    screen->start();
    QVERIFY(spinUntil([&] { return screen->updateDialogOpen(); }));
    QVERIFY(
        screen->updateText().contains(QStringLiteral("Текущая версия: 1.2\nНовая версия: 1.3")));
    if (accept)
        screen->acceptUpdate();
    else
        screen->declineUpdate();
    // Both buttons close the dialog, whatever the URL.
    QVERIFY(!screen->updateDialogOpen());
    if (opened == QLatin1String("fallback"))
        opened =
            QStringLiteral("https://") + s.f.server.host() + QStringLiteral("/zelto/get-zelto.php");
    QCOMPARE(s.opened, opened.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(opened)});
}

// Every sign-in (and, before, every profile save) builds a new rooms screen with its own check:
// a version the user declined is not offered again in this run; a newer one is.
void TestRoomsScreen::declinedUpdateNotOfferedAgain()
{
    ScreenFixture s;
    const Match version = Match::action("GET", "version");
    // The first two version requests answer 1.3 and the third answers 1.4, one for each screen
    // below.
    s.f.server.enqueue(version, Answer::data({{"version", "1.3"}}), 2);
    s.f.server.enqueue(version, Answer::data({{"version", "1.4"}}));

    auto first = s.screen(true);
    first->start();
    QVERIFY(spinUntil([&] { return first->updateDialogOpen(); }));
    first->declineUpdate();
    // Destroying the first screen leaves the declined version in the fixture's shared set.
    first.reset();

    LogCapture logs;
    auto second = s.screen(true);
    second->start();
    // Waits for the second check's answer and its log line before checking that no dialog opened.
    QVERIFY(spinUntil([&] { return s.f.server.requestsMatching(version).size() == 2; }));
    QVERIFY(spinUntil([&] { return logs.has(QStringLiteral(
                                "Update 1.3 was declined in this run; not offered again")); }));
    QVERIFY(!second->updateDialogOpen());
    second.reset();

    // A newer version than the declined one is offered again.
    auto third = s.screen(true);
    third->start();
    QVERIFY(spinUntil([&] { return third->updateDialogOpen(); }));
    QVERIFY(third->updateText().contains(QStringLiteral("Новая версия: 1.4")));
}

// The test class is declared in this file, so the moc output for it is included here.
QTEST_MAIN(TestRoomsScreen)
#include "tst_rooms_screen.moc"
