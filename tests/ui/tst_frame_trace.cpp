// The opt-in frame trace over the real root view: one line at the first frame swapped after the
// visible screen changed, naming the screen (and the sign-in screen's view) with the wall-clock
// time of the swap; no line for frames that show the same screen; nothing unless asked for.

#include "app/app_context.h"
#include "app/frame_trace.h"
#include "app/item_search.h"
#include "app/navigator.h"
#include "features/auth/screens/login_screen.h"
#include "support/fake_secure_store.h"
#include "support/test_server.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QMutex>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>

Q_IMPORT_QML_PLUGIN(ZeltoPlugin)

using namespace zelto;
using namespace zelto::test;

namespace {

const Match apiProbe = Match::at("GET", QStringLiteral("/zelto/api/v2.php"));

struct TraceLine
{
    QString screen;
    qint64 msecs = 0;
};

// Trace lines come from the render thread with the threaded render loop.
QMutex g_linesMutex;
QList<TraceLine> g_lines;
QtMessageHandler g_previousHandler = nullptr;

void captureTraceLines(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    static const QRegularExpression pattern(QStringLiteral("^🖼️ first frame: (\\S+) (\\d+)$"));
    const auto match = pattern.match(message);
    if (!match.hasMatch()) {
        if (g_previousHandler)
            g_previousHandler(type, context, message);
        return;
    }
    QMutexLocker lock(&g_linesMutex);
    g_lines.append({match.captured(1), match.captured(2).toLongLong()});
}

QList<TraceLine> traceLines()
{
    QMutexLocker lock(&g_linesMutex);
    return g_lines;
}

// The sign-in form is up: its loader (under the stack view and the home loader) holds an item.
bool formShown(QQuickItem *item)
{
    if (item->objectName() == QLatin1String("formView"))
        return item->property("item").value<QObject *>() != nullptr;
    const auto children = item->childItems();
    return std::any_of(children.begin(), children.end(), formShown);
}

QStringList screens()
{
    QStringList out;
    for (const TraceLine &line : traceLines())
        out.append(line.screen);
    return out;
}

} // namespace

class TestFrameTrace : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void staysSilentUnlessAsked();
    void namesEachScreenAtItsFirstFrame();

private:
    // Draws a few more frames of whatever is shown.
    void drawFrames(int count);

    // One root view for the whole run: the module's singletons belong to the first engine.
    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<app::AppContext> m_context;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow *m_window = nullptr;
};

void TestFrameTrace::initTestCase()
{
    qunsetenv("ZELTO_TRACE_FRAMES");
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    m_server = std::make_unique<TestServer>();
    m_server->always(apiProbe, Answer::data());
    const AppConfig config =
        AppConfig::load({QStringLiteral("tst_frame_trace"), QStringLiteral("--server-host"),
                         m_server->host(), QStringLiteral("--server-ca-file"), m_server->caFile()},
                        QProcessEnvironment(), QString());
    m_context = std::make_unique<app::AppContext>(config, std::make_unique<FakeSecureStore>());
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_context->exposeTo(m_engine.get());
    m_engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Zelto/app/ZeltoApp.qml")));
    QVERIFY(!m_engine->rootObjects().isEmpty());
    m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().first());
    QVERIFY(m_window);
    // Nobody is signed in and the check passes: the sign-in form comes up.
    QTRY_VERIFY_WITH_TIMEOUT(formShown(m_window->contentItem()), 5000);
}

void TestFrameTrace::init()
{
    {
        QMutexLocker lock(&g_linesMutex);
        g_lines.clear();
    }
    g_previousHandler = qInstallMessageHandler(captureTraceLines);
}

void TestFrameTrace::cleanup()
{
    qInstallMessageHandler(g_previousHandler);
}

void TestFrameTrace::cleanupTestCase()
{
    app::Navigator::instance()->popToHome();
    m_engine.reset();
    m_context.reset();
    m_server.reset();
    qunsetenv("ZELTO_TRACE_FRAMES");
}

void TestFrameTrace::drawFrames(int count)
{
    QSignalSpy swapped(m_window, &QQuickWindow::frameSwapped);
    for (int i = 0; i < count; ++i) {
        m_window->update();
        QVERIFY(swapped.wait(2000));
    }
}

void TestFrameTrace::staysSilentUnlessAsked()
{
    app::FrameTrace::attachIfEnabled(*m_engine);
    drawFrames(3);
    QVERIFY(app::Navigator::instance()->push(QStringLiteral("/register")));
    drawFrames(3);
    app::Navigator::instance()->pop();
    drawFrames(3);
    QVERIFY(traceLines().isEmpty());
}

void TestFrameTrace::namesEachScreenAtItsFirstFrame()
{
    qputenv("ZELTO_TRACE_FRAMES", "1");
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    app::FrameTrace::attachIfEnabled(*m_engine);
    drawFrames(3);
    QCOMPARE(screens(), QStringList{QStringLiteral("sign-in/form")});

    // A new check, held at the server: the screen goes back to its connection-check view and
    // stays there, frame after frame, until the answer comes.
    Hold probe;
    m_server->always(apiProbe, Answer::data().heldBy(probe));
    auto *login = app::findInItems<auth::LoginScreenController>(m_window->contentItem());
    QVERIFY(login);
    login->checkConnection();
    QTRY_COMPARE_WITH_TIMEOUT(screens().constLast(), QStringLiteral("sign-in/checking"), 5000);
    drawFrames(3);
    QCOMPARE(screens().constLast(), QStringLiteral("sign-in/checking"));
    probe.release();
    QTRY_COMPARE_WITH_TIMEOUT(screens().constLast(), QStringLiteral("sign-in/form"), 5000);

    QVERIFY(app::Navigator::instance()->push(QStringLiteral("/register")));
    QTRY_COMPARE_WITH_TIMEOUT(screens().constLast(), QStringLiteral("register"), 5000);
    app::Navigator::instance()->pop();
    QTRY_COMPARE_WITH_TIMEOUT(screens().constLast(), QStringLiteral("sign-in/form"), 5000);
    drawFrames(3);
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    const QStringList expected = {
        QStringLiteral("sign-in/form"), QStringLiteral("sign-in/checking"),
        QStringLiteral("sign-in/form"), QStringLiteral("register"), QStringLiteral("sign-in/form")};
    QCOMPARE(screens(), expected);
    qint64 previous = before;
    for (const TraceLine &line : traceLines()) {
        QVERIFY2(line.msecs >= previous && line.msecs <= after, qPrintable(line.screen));
        previous = line.msecs;
    }
}

QTEST_MAIN(TestFrameTrace)
#include "tst_frame_trace.moc"
