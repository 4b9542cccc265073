// The sign-in screen's controller against a scripted server: which view the connection check
// leads to, the time bound with a silent server, the form's checks, the double-Enter guard, and
// how a refused sign-in reaches the user.

#include "account_test_kit.h"
#include "app/navigator.h"
#include "app/notices.h"
#include "core/providers/auth_notifier.h"
#include "features/auth/screens/login_screen.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace zelto;
using namespace zelto::test;
using auth::LoginScreenController;
using auth::ProbeTimeouts;
using namespace std::chrono_literals;

namespace {

// The probe the connection check sends is a GET on this path. Each row of probeChoosesView scripts
// how the server answers it, and probeSendsBareRequests checks its shape.
const Match apiProbe = Match::at("GET", QStringLiteral("/zelto/api/v2.php"));
// The sign-in request is matched by method and action rather than by path. Every sign-in test
// scripts its answer through this match.
const Match signInCall = Match::action("POST", QStringLiteral("auth"), QStringLiteral("login"));

// How the scripted server treats the probe.
enum class Api { Status403, Status500, Status200, Held, Down };
// Up means the handshake is accepted. Refused means the server answers the upgrade with an HTTP
// error. Down is used only together with Api::Down, where the settings point at no server at all.
enum class Ws { Up, Refused, Down };

// Builds the body of a successful sign-in: a token made from the login and a user with id 5. For
// example, "ann" gives token "tok-ann".
QJsonObject signedIn(const QString &login)
{
    return {{"token", "tok-" + login}, {"user", userJson(5, login)}};
}

// The earliest a wait of `limit` may end: Qt's coarse timers fire up to 5 % early, and a busy
// machine adds scheduling jitter on top.
qint64 early(std::chrono::milliseconds limit)
{
    // Cuts the limit by ten percent, which covers the five percent early firing plus some jitter.
    // With integer arithmetic, 300 ms gives 270 and 1000 ms gives 900.
    return limit.count() * 90 / 100;
}

// Accepts TCP connections and never says a word: no TLS handshake, no answer.
class SilentServer
{
public:
    // Port 0 lets the system pick a free port, and settings() reads it back. Until listen() runs,
    // serverPort() has nothing to report.
    SilentServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        // One newConnection signal may stand for several queued sockets, so the loop drains them
        // all. Each socket is kept in the list but never read from or written to, so the peer gets
        // no TLS handshake. Using m_server as the context ties the connection to the server's
        // lifetime.
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                m_sockets.append(socket);
        });
    }
    api::ServerSettings settings() const
    {
        return {QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort()),
                TestServer().clientSsl()};
    }
    // silentServerIsBounded expects two here in the no-TLS row: one connection from the HTTP probe
    // and one from the WebSocket probe.
    int connections() const { return int(m_sockets.size()); }

private:
    QTcpServer m_server;
    QList<QTcpSocket *> m_sockets;
};

} // namespace

// QTest data columns can only hold types the meta-type system knows. Without these declarations
// the Api, Ws and View columns would not compile.
Q_DECLARE_METATYPE(Api)
Q_DECLARE_METATYPE(Ws)
Q_DECLARE_METATYPE(LoginScreenController::View)

class TestLoginScreen : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void viewRules_data();
    void viewRules();
    void probeChoosesView_data();
    void probeChoosesView();
    void probeSendsBareRequests();
    void silentServerIsBounded_data();
    void silentServerIsBounded();
    void retryRunsBothProbesAgain();
    void formChecks_data();
    void formChecks();
    void secondEnterStartsNoSecondRequest();
    void refusalOnShownScreen();
    void refusalReachesTheNextScreenOnce();
    void refusalStaysWithTheScreenThatIsStillShown();
};

// Runs before every test function. Tests assert that routes() is empty or that no notice is
// visible, so a route pushed or a notice shown by an earlier test must not carry over.
void TestLoginScreen::init()
{
    app::Navigator::instance()->popToHome();
    app::Notices::instance()->hideCurrent();
}

// Rows for the pure choice of view. Checking wins over everything. A 403 gives PossibleBan
// whatever the WebSocket did. Any other HTTP status gives Form. No HTTP answer gives Form only
// while the WebSocket is up, and NetworkError otherwise.
void TestLoginScreen::viewRules_data()
{
    QTest::addColumn<bool>("checking");
    QTest::addColumn<int>("status"); // -1: no answer
    QTest::addColumn<bool>("api");
    QTest::addColumn<bool>("ws");
    QTest::addColumn<LoginScreenController::View>("view");

    using V = LoginScreenController;
    QTest::newRow("checking wins over everything") << true << 403 << true << true << V::Checking;
    QTest::newRow("403 with WebSocket up") << false << 403 << true << true << V::PossibleBan;
    QTest::newRow("403 alone") << false << 403 << true << false << V::PossibleBan;
    QTest::newRow("500") << false << 500 << true << false << V::Form;
    QTest::newRow("404 with WebSocket up") << false << 404 << true << true << V::Form;
    QTest::newRow("no answer, WebSocket up") << false << -1 << false << true << V::Form;
    QTest::newRow("both down") << false << -1 << false << false << V::NetworkError;
}

// Calls the static viewFor directly, with no server involved. This pins down the rule table that
// probeChoosesView then exercises end to end.
void TestLoginScreen::viewRules()
{
    QFETCH(bool, checking);
    QFETCH(int, status);
    QFETCH(bool, api);
    QFETCH(bool, ws);
    QFETCH(LoginScreenController::View, view);
    // The table marks "no answer" with -1, while viewFor takes an optional status. So -1 becomes
    // nullopt and any other value is passed through as is.
    const std::optional<int> code = status < 0 ? std::nullopt : std::optional<int>(status);
    QCOMPARE(LoginScreenController::viewFor(checking, code, api, ws), view);
}

// End-to-end rows. Each one pairs a scripted server with the expected view and the exact summary
// log line. API=false with API_STATUS=null appears whenever no HTTP status came back, whether the
// answer was held past its limit or the host was unreachable.
void TestLoginScreen::probeChoosesView_data()
{
    QTest::addColumn<Api>("api");
    QTest::addColumn<Ws>("ws");
    QTest::addColumn<LoginScreenController::View>("view");
    QTest::addColumn<QString>("logLine");

    using V = LoginScreenController;
    QTest::newRow("403 and WebSocket up: ban view")
        << Api::Status403 << Ws::Up << V::PossibleBan
        << "🌐 Zelto connection check: API=true, API_STATUS=403, WS=true";
    QTest::newRow("500, WebSocket refused: form")
        << Api::Status500 << Ws::Refused << V::Form
        << "🌐 Zelto connection check: API=true, API_STATUS=500, WS=false";
    QTest::newRow("200 and WebSocket up: form")
        << Api::Status200 << Ws::Up << V::Form
        << "🌐 Zelto connection check: API=true, API_STATUS=200, WS=true";
    QTest::newRow("HTTP time-out, WebSocket up: form")
        << Api::Held << Ws::Up << V::Form
        << "🌐 Zelto connection check: API=false, API_STATUS=null, WS=true";
    QTest::newRow("HTTP time-out, WebSocket refused: network view")
        << Api::Held << Ws::Refused << V::NetworkError
        << "🌐 Zelto connection check: API=false, API_STATUS=null, WS=false";
    QTest::newRow("both down: network view")
        << Api::Down << Ws::Down << V::NetworkError
        << "🌐 Zelto connection check: API=false, API_STATUS=null, WS=false";
}

void TestLoginScreen::probeChoosesView()
{
    QFETCH(Api, api);
    QFETCH(Ws, ws);
    QFETCH(LoginScreenController::View, view);
    QFETCH(QString, logLine);

    TestServer server;
    // Answers held by this Hold are not sent until it is released. It is released only at the end,
    // after the check has already given up on them.
    Hold never;
    switch (api) {
    case Api::Status403:
        server.always(apiProbe, Answer::error(QStringLiteral("forbidden"), {}, 403));
        break;
    case Api::Status500:
        server.always(apiProbe, Answer::raw(500, "oops"));
        break;
    case Api::Status200:
        server.always(apiProbe, Answer::data());
        break;
    case Api::Held:
        server.always(apiProbe, Answer::data().heldBy(never));
        break;
    // There is no rule for the probe here, because the screen is pointed at unreachableSettings
    // instead of at this server.
    case Api::Down:
        break;
    }
    if (ws == Ws::Refused)
        server.refuseWebSockets(TestServer::WebSocketRefusal::HttpError, 404);

    LogCapture logs;
    LoginScreenController screen;
    screen.setServerSettings(api == Api::Down
                                 ? unreachableSettings()
                                 : api::ServerSettings{server.host(), server.clientSsl()});
    // The open and response limits are 300 ms, so the Held rows fail within well under a second.
    // The WebSocket limit of 2000 ms stays under the 8000 ms bound given to spinUntil below.
    screen.setTimeouts({300ms, 300ms, 2000ms});
    // The controller starts in the Checking view, even before start() is called.
    QCOMPARE(screen.view(), LoginScreenController::Checking);
    screen.start();
    QVERIFY(screen.checkingConnection());
    QVERIFY(spinUntil([&] { return !screen.checkingConnection(); }, 8000));

    QCOMPARE(screen.view(), view);
    QVERIFY2(logs.has(logLine), qPrintable(logs.lines().join('\n')));
    // When the server answered with any status, exactly one response line is logged and no API
    // failure line. When there was no answer, there is exactly one failure line and apiStatusCode
    // stays empty.
    if (api == Api::Status403 || api == Api::Status500 || api == Api::Status200) {
        QCOMPARE(logs.linesStartingWith("🌐 Zelto API response: HTTP ").size(), 1);
        QVERIFY(logs.linesStartingWith("❌ Zelto API недоступен: ").isEmpty());
    } else {
        QCOMPARE(logs.linesStartingWith("❌ Zelto API недоступен: ").size(), 1);
        QVERIFY(!screen.apiStatusCode());
    }
    // The WebSocket failure line appears once in both the Refused and the Down rows, and never
    // when the socket came up.
    QCOMPARE(logs.linesStartingWith("❌ Zelto WebSocket недоступен: ").size(), ws == Ws::Up ? 0 : 1);
    never.release();
}

// The connection check must carry no credentials. It sends one GET with no query and no
// Authorization header, and one WebSocket handshake that has no such header either.
void TestLoginScreen::probeSendsBareRequests()
{
    TestServer server;
    server.always(apiProbe, Answer::data());
    LoginScreenController screen;
    screen.setServerSettings({server.host(), server.clientSsl()});
    screen.setTimeouts({2000ms, 2000ms, 2000ms});
    screen.start();
    QVERIFY(spinUntil([&] { return !screen.checkingConnection(); }));

    QCOMPARE(server.requestCount(), 1);
    const RecordedRequest probe = server.request(0);
    QCOMPARE(probe.method, QByteArray("GET"));
    QVERIFY(probe.rawQuery.isEmpty());
    QVERIFY(!probe.hasHeader("Authorization"));
    QCOMPARE(server.webSocketCount(), 1);
    QVERIFY(!server.webSocketHandshake(0).hasHeader("Authorization"));
    // The probe's WebSocket is closed again at once and says nothing.
    QVERIFY(spinUntil([&] { return server.openWebSocketCount() == 0; }));
    QVERIFY(server.webSocketMessages().isEmpty());
}

// Both rows point the screen at a peer that keeps the connection open but never completes the
// exchange. The check must still end within the sum of its own limits.
void TestLoginScreen::silentServerIsBounded_data()
{
    QTest::addColumn<bool>("tlsAnswers");
    // Nothing answers at all: the opening gives up, then the WebSocket handshake.
    QTest::newRow("no TLS handshake") << false;
    // TLS works but the response never comes: the wait for it gives up instead.
    QTest::newRow("no response") << true;
}

// Measures how long the whole check takes against a peer that never answers, and requires
// NetworkError as the outcome.
void TestLoginScreen::silentServerIsBounded()
{
    QFETCH(bool, tlsAnswers);
    // The three limits are open, response and webSocket. They sum to 300 + 500 + 700 = 1500 ms.
    const ProbeTimeouts timeouts{300ms, 500ms, 700ms};

    SilentServer silent;
    TestServer server;
    Hold never;
    // In the TLS row the HTTP answer is held forever and the WebSocket is dropped. So only the
    // response limit can end the HTTP probe.
    server.always(apiProbe, Answer::data().heldBy(never));
    server.refuseWebSockets(TestServer::WebSocketRefusal::Drop);

    LoginScreenController screen;
    screen.setServerSettings(tlsAnswers ? api::ServerSettings{server.host(), server.clientSsl()}
                                        : silent.settings());
    screen.setTimeouts(timeouts);
    QElapsedTimer clock;
    clock.start();
    screen.start();
    QVERIFY(spinUntil([&] { return !screen.checkingConnection(); }, 5000));
    const qint64 elapsed = clock.elapsed();

    QCOMPARE(screen.view(), LoginScreenController::NetworkError);
    // With these limits the bound is 1500 ms, so the check must finish in under 3000 ms.
    const qint64 bound = (timeouts.open + timeouts.response + timeouts.webSocket).count();
    // Far below the default limits (15 s), with room for a slow machine.
    QVERIFY2(elapsed < bound + 1500, qPrintable(QString::number(elapsed)));
    // The TLS row must have waited at least early(500) = 450 ms. The silent row must have waited
    // at least early(300 + 700) = 900 ms.
    if (tlsAnswers) {
        QVERIFY2(elapsed >= early(timeouts.response), qPrintable(QString::number(elapsed)));
    } else {
        // Both steps waited out their own limits, one after the other.
        QVERIFY2(elapsed >= early(timeouts.open + timeouts.webSocket),
                 qPrintable(QString::number(elapsed)));
        // Two connections show that the WebSocket probe also went to the silent listener after the
        // HTTP probe gave up.
        QCOMPARE(silent.connections(), 2);
    }
    never.release();
}

// A failed check followed by a retry against a working server. The retry must run both probes
// again and must not double them.
void TestLoginScreen::retryRunsBothProbesAgain()
{
    TestServer server;
    server.always(apiProbe, Answer::data());
    server.refuseWebSockets(TestServer::WebSocketRefusal::Drop);
    LoginScreenController screen;
    screen.setServerSettings(unreachableSettings());
    screen.setTimeouts({1000ms, 1000ms, 1000ms});
    screen.start();
    QVERIFY(spinUntil([&] { return !screen.checkingConnection(); }));
    QCOMPARE(screen.view(), LoginScreenController::NetworkError);

    // The server comes back: "Повторить" shows the progress view and probes both again.
    screen.setServerSettings({server.host(), server.clientSsl()});
    // checkConnection switches back to Checking synchronously, before any probe has answered.
    screen.checkConnection();
    QCOMPARE(screen.view(), LoginScreenController::Checking);
    screen.checkConnection(); // a doubled call while checking starts nothing more
    QVERIFY(spinUntil([&] { return !screen.checkingConnection(); }));
    QCOMPARE(screen.view(), LoginScreenController::Form);
    // One HTTP request and one WebSocket attempt prove that the second checkConnection call
    // started no second pair of probes.
    QCOMPARE(server.requestCount(), 1);
    QCOMPARE(server.webSocketAttempts(), 1);
}

// The login is trimmed before it is checked for emptiness. The password is only checked for being
// empty and is sent exactly as typed, spaces included.
void TestLoginScreen::formChecks_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("notice"); // "" when the request is sent
    QTest::addColumn<QString>("sentLogin");
    QTest::addColumn<QString>("sentPassword");

    const QString missing = QStringLiteral("Введите логин и пароль");
    QTest::newRow("both empty") << ""
                                << "" << missing << ""
                                << "";
    QTest::newRow("login of spaces") << "   "
                                     << "secret" << missing << ""
                                     << "";
    QTest::newRow("empty password") << "ann"
                                    << "" << missing << ""
                                    << "";
    QTest::newRow("password of spaces is sent as typed") << "ann"
                                                         << "   "
                                                         << ""
                                                         << "ann"
                                                         << "   ";
    QTest::newRow("login trimmed, password not") << "  ann\t"
                                                 << " pw "
                                                 << ""
                                                 << "ann"
                                                 << " pw ";
}

// Each row signs in through a real AuthNotifier against the fixture's scripted server.
void TestLoginScreen::formChecks()
{
    QFETCH(QString, login);
    QFETCH(QString, password);
    QFETCH(QString, notice);
    QFETCH(QString, sentLogin);
    QFETCH(QString, sentPassword);

    // HolderFixture supplies the scripted server, its settings and the store that the notifier
    // uses.
    HolderFixture f;
    f.server.always(signInCall, Answer::data(signedIn(QStringLiteral("ann"))));
    providers::AuthNotifier auth(f.settings(), &f.store);
    // The notifier does its own loading when it is created. Signing in before that ends could mix
    // the two.
    QVERIFY(spinUntil([&] { return !auth.state().isLoading(); }));

    // as a page of its own ("/login" above the gate's home view)
    app::Navigator::instance()->push(QStringLiteral("/login"));
    LoginScreenController screen;
    screen.setAuth(&auth);
    screen.setLogin(login);
    screen.setPassword(password);
    screen.signIn();

    // A rejected form must not enter loading or reach the server. It only raises the sign-in error
    // notice.
    if (!notice.isEmpty()) {
        QVERIFY(!screen.loading());
        QCOMPARE(f.server.requestCount(), 0);
        ZELTO_EXPECT_SIGN_IN_ERROR(notice);
        return;
    }
    // loading turns on synchronously inside signIn(), before the request is answered.
    QVERIFY(screen.loading());
    QVERIFY(spinUntil([&] { return !screen.loading(); }));
    // The sent body must carry the trimmed login and the untouched password.
    QCOMPARE(f.server.requestCount(), 1);
    const QJsonObject body = f.server.lastRequest().json();
    QCOMPARE(body.value("login").toString(), sentLogin);
    QCOMPARE(body.value("password").toString(), sentPassword);
    QVERIFY(app::Navigator::instance()->routes().isEmpty()); // back to the gate's rooms
}

// The sign-in answer is held, so the request stays in flight while the test presses Enter again
// and taps registration.
void TestLoginScreen::secondEnterStartsNoSecondRequest()
{
    HolderFixture f;
    Hold answer;
    f.server.always(signInCall, Answer::data(signedIn(QStringLiteral("ann"))).heldBy(answer));
    providers::AuthNotifier auth(f.settings(), &f.store);
    QVERIFY(spinUntil([&] { return !auth.state().isLoading(); }));

    LoginScreenController screen;
    screen.setAuth(&auth);
    screen.setLogin(QStringLiteral("ann"));
    screen.setPassword(QStringLiteral("pw"));
    screen.signIn();
    // Waiting until the server has seen the request makes sure the second signIn really overlaps a
    // running one.
    QVERIFY(f.server.waitForRequests(1));
    screen.signIn();           // Enter again while the request runs
    screen.openRegistration(); // "Создать аккаунт" is disabled meanwhile
    // The pause gives a wrongly started second request time to reach the server before the count
    // is checked.
    spin(100);
    QCOMPARE(f.server.requestCount(), 1);
    // No route was pushed, so openRegistration did nothing while loading.
    QVERIFY(app::Navigator::instance()->routes().isEmpty());

    // After the release, the held answer completes the first and only sign-in.
    answer.release();
    QVERIFY(spinUntil([&] { return !screen.loading(); }));
    QCOMPARE(f.server.requestCount(), 1);
    QVERIFY(app::Navigator::instance()->routes().isEmpty()); // back to the gate's rooms
}

// A refusal while the screen is still shown appears as a notice with the server's text. Nothing is
// navigated.
void TestLoginScreen::refusalOnShownScreen()
{
    HolderFixture f;
    f.server.always(signInCall, Answer::error(QStringLiteral("Неверный пароль")));
    providers::AuthNotifier auth(f.settings(), &f.store);
    QVERIFY(spinUntil([&] { return !auth.state().isLoading(); }));

    LoginScreenController screen;
    screen.setAuth(&auth);
    screen.setLogin(QStringLiteral("ann"));
    screen.setPassword(QStringLiteral("bad"));
    screen.signIn();
    QVERIFY(spinUntil([&] { return !screen.loading(); }));
    ZELTO_EXPECT_SIGN_IN_ERROR(QStringLiteral("Неверный пароль"));
    // The fields stay for a corrected try.
    QCOMPARE(screen.login(), QStringLiteral("ann"));
    QCOMPARE(screen.password(), QStringLiteral("bad"));
    QVERIFY(app::Navigator::instance()->routes().isEmpty());
}

// The screen that sent the sign-in is deleted before the refusal arrives. The next screen built
// must show that refusal exactly once.
void TestLoginScreen::refusalReachesTheNextScreenOnce()
{
    HolderFixture f;
    Hold answer;
    f.server.always(signInCall, Answer::error(QStringLiteral("Неверный пароль")).heldBy(answer));
    providers::AuthNotifier auth(f.settings(), &f.store);
    QVERIFY(spinUntil([&] { return !auth.state().isLoading(); }));

    // The gate's home screen sends the sign-in and is discarded while the holder loads.
    auto *first = new LoginScreenController;
    // This screen is created on the heap so it can be deleted while its request is still pending.
    first->setAuth(&auth);
    first->setLogin(QStringLiteral("ann"));
    first->setPassword(QStringLiteral("bad"));
    first->signIn();
    QVERIFY(f.server.waitForRequests(1));
    // Deleting the screen here means no screen exists when the refusal comes back.
    delete first;

    // When the refusal ends the loading the gate builds a new sign-in screen at once.
    std::unique_ptr<LoginScreenController> second;
    // Connecting through this context object disconnects the lambda when context is destroyed.
    // Context is declared after second, so it is destroyed first, and the lambda never sees a
    // destroyed second.
    QObject context;
    QObject::connect(&auth, &providers::AuthNotifier::stateChanged, &context, [&] {
        // The guard builds only one screen, even if stateChanged fires more than once after
        // loading ends.
        if (!auth.state().isLoading() && !second) {
            second = std::make_unique<LoginScreenController>();
            second->setAuth(&auth);
            second->setServerSettings(unreachableSettings());
            // The screen's own connection check goes nowhere, so only the pending refusal can
            // produce the expected sign-in error notice.
            second->start();
        }
    });
    answer.release();
    QVERIFY(spinUntil([&] { return second != nullptr; }));
    ZELTO_EXPECT_SIGN_IN_ERROR(QStringLiteral("Неверный пароль"));

    // Only once: a later sign-in screen (say after registration and back) stays quiet.
    app::Notices::instance()->hideCurrent();
    LoginScreenController third;
    third.setAuth(&auth);
    third.setServerSettings(unreachableSettings());
    third.start();
    // The refusal was already delivered to the second screen, so the third one shows nothing.
    QVERIFY(!app::Notices::instance()->visible());
}

// Here the sending screen is still alive when the answer comes. The refusal belongs to that
// screen, not to the home screen rebuilt meanwhile.
void TestLoginScreen::refusalStaysWithTheScreenThatIsStillShown()
{
    HolderFixture f;
    Hold answer;
    f.server.always(signInCall, Answer::error(QStringLiteral("Неверный пароль")).heldBy(answer));
    providers::AuthNotifier auth(f.settings(), &f.store);
    QVERIFY(spinUntil([&] { return !auth.state().isLoading(); }));

    // A sign-in screen opened through "/login" stays on its page; the gate's home view below
    // it is rebuilt meanwhile and must not report the other screen's refusal.
    LoginScreenController routed;
    routed.setAuth(&auth);
    routed.setLogin(QStringLiteral("ann"));
    routed.setPassword(QStringLiteral("bad"));
    routed.signIn();
    QVERIFY(f.server.waitForRequests(1));

    int noticesBeforeAnswer = 0;
    std::unique_ptr<LoginScreenController> home;
    QObject context;
    QObject::connect(&auth, &providers::AuthNotifier::stateChanged, &context, [&] {
        if (!auth.state().isLoading() && !home) {
            home = std::make_unique<LoginScreenController>();
            home->setAuth(&auth);
            home->setServerSettings(unreachableSettings());
            home->start();
            // The serial is recorded right after the home screen has started, before the refusal
            // has reached any screen.
            noticesBeforeAnswer = app::Notices::instance()->serial();
        }
    });
    const int serialBefore = app::Notices::instance()->serial();
    answer.release();
    QVERIFY(spinUntil([&] { return !routed.loading(); }));
    QVERIFY(home);
    // An unchanged serial shows that building and starting the home screen raised no notice of its
    // own.
    QCOMPARE(noticesBeforeAnswer, serialBefore);
    // The refusal still appears once, raised by the routed screen.
    ZELTO_EXPECT_SIGN_IN_ERROR(QStringLiteral("Неверный пароль"));
}

QTEST_MAIN(TestLoginScreen)
#include "tst_login_screen.moc"
