// A start with a stored session, watched frame by frame through the opt-in frame trace: the
// rooms list is fetched while the session is confirmed, the token is read from the secure store
// once, and the frames go from the progress page straight to the list, never through the
// empty "no rooms" view nor the rooms screen's own spinner, whichever answer comes last. Only
// when the list keeps the user waiting past the gate's short wait does the rooms screen show
// its spinner.

#include "app/app_context.h"
#include "app/frame_trace.h"
#include "app/item_search.h"
#include "app/navigator.h"
#include "app/zelto_app.h"
#include "core/api/api_client.h"
#include "core/providers/auth_notifier.h"
#include "core/providers/provider_scope.h"
#include "features/rooms/providers/rooms_notifier.h"
#include "features/rooms/screens/rooms_screen.h"
#include "support/fake_secure_store.h"
#include "support/test_server.h"

#include <QJsonArray>
#include <QMutex>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(ZeltoPlugin)

using namespace zelto;
using namespace zelto::test;

namespace {

// Trace lines come from the render thread with the threaded render loop.
QMutex g_linesMutex;
QStringList g_screens;
QtMessageHandler g_previousHandler = nullptr;

void captureTraceLines(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    static const QRegularExpression pattern(QStringLiteral("^🖼️ first frame: (\\S+) \\d+$"));
    const auto match = pattern.match(message);
    if (!match.hasMatch()) {
        if (g_previousHandler)
            g_previousHandler(type, context, message);
        return;
    }
    QMutexLocker lock(&g_linesMutex);
    g_screens.append(match.captured(1));
}

QStringList screens()
{
    QMutexLocker lock(&g_linesMutex);
    return g_screens;
}

void clearScreens()
{
    QMutexLocker lock(&g_linesMutex);
    g_screens.clear();
}

// Draws a few more frames; the trace names each change of the screen, so nothing new means
// nothing else was shown.
bool drawFrames(QQuickWindow *window, int count)
{
    QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
    for (int i = 0; i < count; ++i) {
        window->update();
        if (!swapped.wait(5000))
            return false;
    }
    return true;
}

// The program's context registers its QML singletons once per process, so every case starts in
// a process of its own: run in the test's process, a case runs itself again as a child and
// passes when the child does.
constexpr auto ChildVariable = "ZELTO_RELAUNCH_FRAMES_CHILD";

bool passedInChild(QString *output)
{
    QString selector = QString::fromLatin1(QTest::currentTestFunction());
    if (const char *tag = QTest::currentDataTag())
        selector += QLatin1Char(':') + QString::fromUtf8(tag);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(ChildVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {selector});
    if (!child.waitForFinished(120000))
        child.kill();
    *output = QString::fromUtf8(child.readAll());
    return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

#define RUN_IN_A_PROCESS_OF_ITS_OWN()                                                              \
    do {                                                                                           \
        if (!qEnvironmentVariableIsSet(ChildVariable)) {                                          \
            QString output;                                                                        \
            const bool passed = passedInChild(&output);                                            \
            QVERIFY2(passed, qPrintable(output));                                                  \
            return;                                                                                \
        }                                                                                          \
    } while (false)

int roomsRequests(const TestServer &server)
{
    int count = 0;
    for (const RecordedRequest &request : server.requests()) {
        if (request.method == "GET" &&
            request.query.contains(std::pair{QStringLiteral("action"), QStringLiteral("rooms")}))
            ++count;
    }
    return count;
}

QJsonObject roomJson(int i)
{
    return {{"code", QStringLiteral("room-%1").arg(i)},
            {"type", "group"},
            {"name", QStringLiteral("Комната %1").arg(i)},
            {"unread_count", 0}};
}

} // namespace

class TestRelaunchFrames : public QObject
{
    Q_OBJECT

private slots:
    void roomsListFollowsTheProgressPage_data();
    void roomsListFollowsTheProgressPage();
    void roomsScreenSpinnerOnlyAfterTheWait();
    void aFailedListEndsTheWait();
};

// The program's start against `server` with a stored token: context, engine, the trace.
struct Relaunch
{
    explicit Relaunch(const TestServer &server)
    {
        auto secureStore = std::make_unique<FakeSecureStore>(QHash<QString, QString>{
            {QString::fromLatin1(api::ApiClient::TokenKey), "stored-token"}});
        keyring = secureStore.get();
        const AppConfig config = AppConfig::load(
            {QStringLiteral("tst_relaunch_frames"), QStringLiteral("--server-host"),
             server.host(), QStringLiteral("--server-ca-file"), server.caFile()},
            QProcessEnvironment(), QString());
        context = std::make_unique<app::AppContext>(config, std::move(secureStore));
        context->exposeTo(&engine);
        engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Zelto/app/ZeltoApp.qml")));
        if (engine.rootObjects().isEmpty())
            return;
        app::FrameTrace::attachIfEnabled(engine);
        window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    }
    ~Relaunch() { app::Navigator::instance()->popToHome(); }

    FakeSecureStore *keyring = nullptr;
    std::unique_ptr<app::AppContext> context;
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;
};

// A server whose session check and rooms list each answer at once or wait for their hold.
void answerRelaunch(TestServer &server, const Hold &me, bool holdMe, const Hold &roomsHold,
                    bool holdRooms)
{
    // Later standing rules win over earlier ones: this one answers anything else.
    server.always(Match::at("GET", QStringLiteral("/zelto/api/v2.php")), Answer::data());
    Answer meAnswer = Answer::data(
        {{"user", QJsonObject{{"id", 7}, {"login", "anna"}, {"nick", "Анна"}}}});
    if (holdMe)
        meAnswer = meAnswer.heldBy(me);
    server.always(Match::action("GET", "me"), meAnswer);
    QJsonArray rooms;
    for (int i = 0; i < 5; ++i)
        rooms.append(roomJson(i));
    Answer roomsAnswer = Answer::data({{"rooms", rooms}});
    if (holdRooms)
        roomsAnswer = roomsAnswer.heldBy(roomsHold);
    server.always(Match::action("GET", "rooms"), roomsAnswer);
}

void TestRelaunchFrames::roomsListFollowsTheProgressPage_data()
{
    // Which answer comes last: the session check's or the rooms list's.
    QTest::addColumn<bool>("lastIsSessionCheck");
    QTest::newRow("session check answers last") << true;
    QTest::newRow("rooms list answers last") << false;
}

void TestRelaunchFrames::roomsListFollowsTheProgressPage()
{
    RUN_IN_A_PROCESS_OF_ITS_OWN();
    QFETCH(bool, lastIsSessionCheck);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    TestServer server;
    Hold me;
    Hold roomsHold;
    answerRelaunch(server, me, lastIsSessionCheck, roomsHold, !lastIsSessionCheck);
    const Hold &last = lastIsSessionCheck ? me : roomsHold;

    // As a start of the program: the trace is asked for in the environment.
    qputenv("ZELTO_TRACE_FRAMES", "1");
    clearScreens();
    g_previousHandler = qInstallMessageHandler(captureTraceLines);
    {
        Relaunch relaunch(server);
        QVERIFY(relaunch.window);
        QQuickWindow *window = relaunch.window;

        // Both requests are out while the progress page is drawn; the one answered first is
        // taken in.
        QTRY_COMPARE_WITH_TIMEOUT(last.waiting(), 1, 10000);
        providers::AuthNotifier *auth = relaunch.context->providers()->auth();
        rooms::RoomsNotifier *holder = relaunch.context->providers()->rooms();
        if (lastIsSessionCheck) {
            QTRY_VERIFY_WITH_TIMEOUT(holder->state().hasAnswer(), 10000);
            QCOMPARE(holder->state().count(), 5);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(auth->state().hasUser(), 10000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!screens().isEmpty(), 10000);
        QVERIFY(drawFrames(window, 3));
        QCOMPARE(screens(), QStringList{QStringLiteral("progress")});
        // the rooms screen is built behind the page, its work (connection, update check) not
        // started while it is not shown
        auto *screen = app::findInItems<rooms::RoomsScreenController>(window->contentItem());
        QVERIFY(screen);
        QVERIFY(!screen->started());

        last.release();
        QTRY_VERIFY_WITH_TIMEOUT(screens().contains(QStringLiteral("rooms/list")), 10000);
        QVERIFY(drawFrames(window, 3));
        const QStringList expected = {QStringLiteral("progress"), QStringLiteral("rooms/list")};
        QCOMPARE(screens(), expected);
        // the token came from the keyring once, for the check and every request after it
        QCOMPARE(relaunch.keyring->readCount(), 1);
        // the rooms screen did not fetch the list a second time
        QCOMPARE(roomsRequests(server), 1);
        // the same screen, shown now, starts its work
        QCOMPARE(app::findInItems<rooms::RoomsScreenController>(window->contentItem()), screen);
        QTRY_VERIFY_WITH_TIMEOUT(screen->started(), 5000);
    }
    qInstallMessageHandler(g_previousHandler);
    qunsetenv("ZELTO_TRACE_FRAMES");
}

void TestRelaunchFrames::roomsScreenSpinnerOnlyAfterTheWait()
{
    // A list that does not come: once the session is confirmed the progress page waits a short
    // while (here 50 ms), then the rooms screen shows its own spinner until the list comes.
    RUN_IN_A_PROCESS_OF_ITS_OWN();
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    app::ZeltoAppController::setRoomsWait(std::chrono::milliseconds(50));
    TestServer server;
    Hold me;
    Hold roomsHold;
    answerRelaunch(server, me, false, roomsHold, true);

    qputenv("ZELTO_TRACE_FRAMES", "1");
    clearScreens();
    g_previousHandler = qInstallMessageHandler(captureTraceLines);
    {
        Relaunch relaunch(server);
        QVERIFY(relaunch.window);
        QTRY_COMPARE_WITH_TIMEOUT(roomsHold.waiting(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(screens().contains(QStringLiteral("rooms/loading")), 10000);
        QCOMPARE(screens(),
                 (QStringList{QStringLiteral("progress"), QStringLiteral("rooms/loading")}));
        roomsHold.release();
        QTRY_VERIFY_WITH_TIMEOUT(screens().contains(QStringLiteral("rooms/list")), 10000);
        QVERIFY(drawFrames(relaunch.window, 2));
        QCOMPARE(screens(), (QStringList{QStringLiteral("progress"), QStringLiteral("rooms/loading"),
                                         QStringLiteral("rooms/list")}));
        QCOMPARE(roomsRequests(server), 1);
    }
    app::ZeltoAppController::setRoomsWait(app::ZeltoAppController::DefaultRoomsWait);
    qInstallMessageHandler(g_previousHandler);
    qunsetenv("ZELTO_TRACE_FRAMES");
}

void TestRelaunchFrames::aFailedListEndsTheWait()
{
    // The list's failure is something better to show than the spinner: the rooms screen opens
    // on it at once, long before the wait would end.
    RUN_IN_A_PROCESS_OF_ITS_OWN();
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    app::ZeltoAppController::setRoomsWait(std::chrono::minutes(5));
    TestServer server;
    Hold me;
    Hold roomsHold;
    answerRelaunch(server, me, false, roomsHold, false);
    server.always(Match::action("GET", "rooms"),
                  Answer::error(QStringLiteral("Сбой"), QStringLiteral("server_error"), 500));

    qputenv("ZELTO_TRACE_FRAMES", "1");
    clearScreens();
    g_previousHandler = qInstallMessageHandler(captureTraceLines);
    {
        Relaunch relaunch(server);
        QVERIFY(relaunch.window);
        QTRY_VERIFY_WITH_TIMEOUT(screens().size() >= 2, 10000);
        QCOMPARE(screens().mid(0, 2),
                 (QStringList{QStringLiteral("progress"), QStringLiteral("rooms/error")}));
    }
    app::ZeltoAppController::setRoomsWait(app::ZeltoAppController::DefaultRoomsWait);
    qInstallMessageHandler(g_previousHandler);
    qunsetenv("ZELTO_TRACE_FRAMES");
}

QTEST_MAIN(TestRelaunchFrames)
#include "tst_relaunch_frames.moc"
