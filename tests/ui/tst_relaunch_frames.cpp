// A start with a stored session, watched frame by frame through the opt-in frame trace: the
// rooms list is fetched while the session is confirmed, the token is read from the secure store
// once, and the frames go from the progress page straight to the list, never through the
// empty "no rooms" view.

#include "app/app_context.h"
#include "app/frame_trace.h"
#include "app/navigator.h"
#include "core/api/api_client.h"
#include "core/providers/provider_scope.h"
#include "features/rooms/providers/rooms_notifier.h"
#include "support/fake_secure_store.h"
#include "support/test_server.h"

#include <QJsonArray>
#include <QMutex>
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
    void roomsListFollowsTheProgressPage();
};

void TestRelaunchFrames::roomsListFollowsTheProgressPage()
{
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    TestServer server;
    // Later standing rules win over earlier ones: this one answers anything else.
    server.always(Match::at("GET", QStringLiteral("/zelto/api/v2.php")), Answer::data());
    // The session check is held at the server until the test lets it go.
    Hold me;
    server.always(Match::action("GET", "me"),
                  Answer::data({{"user", QJsonObject{{"id", 7},
                                                     {"login", "anna"},
                                                     {"nick", "Анна"}}}})
                      .heldBy(me));
    QJsonArray rooms;
    for (int i = 0; i < 5; ++i)
        rooms.append(roomJson(i));
    server.always(Match::action("GET", "rooms"), Answer::data({{"rooms", rooms}}));

    auto store = std::make_unique<FakeSecureStore>(
        QHash<QString, QString>{{QString::fromLatin1(api::ApiClient::TokenKey), "stored-token"}});
    FakeSecureStore *keyring = store.get();
    const AppConfig config =
        AppConfig::load({QStringLiteral("tst_relaunch_frames"), QStringLiteral("--server-host"),
                         server.host(), QStringLiteral("--server-ca-file"), server.caFile()},
                        QProcessEnvironment(), QString());
    // As a start of the program: the trace is asked for in the environment.
    qputenv("ZELTO_TRACE_FRAMES", "1");
    g_previousHandler = qInstallMessageHandler(captureTraceLines);
    {
        app::AppContext context(config, std::move(store));
        QQmlApplicationEngine engine;
        context.exposeTo(&engine);
        engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Zelto/app/ZeltoApp.qml")));
        QVERIFY(!engine.rootObjects().isEmpty());
        app::FrameTrace::attachIfEnabled(engine);
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        QVERIFY(window);

        // While the server has not confirmed the session, the rooms list is already asked for
        // and its answer taken in; the progress page is what is drawn meanwhile.
        QTRY_COMPARE_WITH_TIMEOUT(me.waiting(), 1, 10000);
        rooms::RoomsNotifier *holder = context.providers()->rooms();
        QTRY_VERIFY_WITH_TIMEOUT(holder->state().hasAnswer(), 10000);
        QCOMPARE(holder->state().count(), 5);
        QTRY_VERIFY_WITH_TIMEOUT(!screens().isEmpty(), 10000);
        QCOMPARE(screens(), QStringList{QStringLiteral("progress")});

        me.release();
        QTRY_VERIFY_WITH_TIMEOUT(screens().contains(QStringLiteral("rooms/list")), 10000);
        // a few more frames: nothing else comes
        QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
        for (int i = 0; i < 3; ++i) {
            window->update();
            QVERIFY(swapped.wait(5000));
        }
        const QStringList expected = {QStringLiteral("progress"), QStringLiteral("rooms/list")};
        QCOMPARE(screens(), expected);
        // the token came from the keyring once, for the check and every request after it
        QCOMPARE(keyring->readCount(), 1);
        // the rooms screen did not fetch the list a second time
        int roomsRequests = 0;
        for (const RecordedRequest &request : server.requests()) {
            if (request.query.contains(std::pair{QStringLiteral("action"), QStringLiteral("rooms")}) &&
                request.method == "GET")
                ++roomsRequests;
        }
        QCOMPARE(roomsRequests, 1);
        app::Navigator::instance()->popToHome();
    }
    qInstallMessageHandler(g_previousHandler);
    qunsetenv("ZELTO_TRACE_FRAMES");
}

QTEST_MAIN(TestRelaunchFrames)
#include "tst_relaunch_frames.moc"
