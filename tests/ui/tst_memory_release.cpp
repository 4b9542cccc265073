// Free memory handed back once a screen has settled: not while its frames keep coming, once after
// they stop, never again for frames of the same screen (an idle program stays idle), and once
// more after the next screen change: one from the navigator, or one told directly (as the home
// view's gate tells its changes).
#include "app/memory_release.h"
#include "app/navigator.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;
using zelto::app::MemoryRelease;
using zelto::app::Navigator;

class TestMemoryRelease : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void settlesOnceAfterTheFramesStop();
    void eachScreenChangeSettlesOnce();

private:
    // Frames for `duration`, one every 10 ms; returns the releases counted meanwhile.
    int drawFor(std::chrono::milliseconds duration);

    std::unique_ptr<QQuickWindow> m_window;
    std::shared_ptr<int> m_releases;
};

void TestMemoryRelease::init()
{
    auto *release = MemoryRelease::instance();
    release->setRelease([] {});
    release->setSettleDelay(60ms);
    m_window = std::make_unique<QQuickWindow>();
    m_window->resize(200, 150);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QTRY_VERIFY(!release->isSettling()); // what showing the window started
    m_releases = std::make_shared<int>(0);
    release->setRelease([releases = m_releases] { ++*releases; });
}

void TestMemoryRelease::cleanup()
{
    auto *release = MemoryRelease::instance();
    release->watch(nullptr);
    release->setRelease(MemoryRelease::releaseFreeMemory);
    release->setSettleDelay(MemoryRelease::defaultSettleDelay);
    m_window.reset();
}

int TestMemoryRelease::drawFor(std::chrono::milliseconds duration)
{
    int swapped = 0;
    const auto counting = connect(m_window.get(), &QQuickWindow::frameSwapped, this,
                                  [&swapped] { ++swapped; });
    QTimer frames;
    frames.setInterval(10ms);
    connect(&frames, &QTimer::timeout, m_window.get(), [this] { m_window->update(); });
    frames.start();
    QTest::qWait(int(duration.count()));
    frames.stop();
    disconnect(counting);
    // the frames really came, close enough together to keep the screen unsettled
    if (swapped < int(duration / 30ms))
        qWarning("only %d frames in %lld ms", swapped, static_cast<long long>(duration.count()));
    return *m_releases;
}

void TestMemoryRelease::settlesOnceAfterTheFramesStop()
{
    auto *release = MemoryRelease::instance();
    release->watch(m_window.get());
    QVERIFY(release->isSettling());
    // frames for three times the delay: no release while they come
    QCOMPARE(drawFor(180ms), 0);
    QVERIFY(release->isSettling());
    QTRY_COMPARE(*m_releases, 1);
    QVERIFY(!release->isSettling());
    // more frames of the same screen, then idle: nothing more, and nothing left running
    QCOMPARE(drawFor(100ms), 1);
    QVERIFY(!release->isSettling());
    QTest::qWait(150);
    QCOMPARE(*m_releases, 1);
}

void TestMemoryRelease::eachScreenChangeSettlesOnce()
{
    auto *release = MemoryRelease::instance();
    auto *navigator = Navigator::instance();
    const auto home = qScopeGuard([navigator] { navigator->popToHome(); });
    release->watch(m_window.get());
    QTRY_COMPARE(*m_releases, 1);

    // a screen pushed: frames while it builds, then one release
    QVERIFY(navigator->push(QStringLiteral("/profile")));
    QVERIFY(release->isSettling());
    QCOMPARE(drawFor(150ms), 1);
    QTRY_COMPARE(*m_releases, 2);

    // changes in quick succession (a push and a pop) settle once
    QVERIFY(navigator->push(QStringLiteral("/password")));
    QTest::qWait(20);
    navigator->pop();
    QCOMPARE(drawFor(100ms), 2);
    QTRY_COMPARE(*m_releases, 3);
    QTest::qWait(150);
    QCOMPARE(*m_releases, 3);

    // a change told directly (the gate does so when the home view changes) settles once too
    release->screenChanged();
    QTRY_COMPARE(*m_releases, 4);
    QVERIFY(!release->isSettling());
}

QTEST_MAIN(TestMemoryRelease)
#include "tst_memory_release.moc"
