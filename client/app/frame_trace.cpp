/*
 * Writes one log line naming the visible screen at the first frame swapped after that screen
 * changes, and only when the environment switches it on. On the GUI thread, afterAnimating works
 * out the screen name into m_pending. beforeSynchronizing copies that into m_synced, and
 * frameSwapped logs m_synced when it differs from m_reported. One mutex guards the three strings,
 * because sync and swap can run on the render thread. The screen is the top route of the root
 * navigator, or else the home view, with the sign-in or rooms controller's state; both controllers
 * are found lazily and kept in QPointers.
 */
#include "app/frame_trace.h"

#include "app/item_search.h"
#include "app/navigator.h"
#include "app/zelto_app.h"
#include "core/log.h"
#include "features/auth/screens/login_screen.h"
#include "features/rooms/screens/rooms_screen.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace zelto::app {

namespace {

QString signInView(auth::LoginScreenController::View view)
{
    using auth::LoginScreenController;
    // A view outside the four cases falls back to plain "sign-in".
    switch (view) {
    case LoginScreenController::Checking:
        return QStringLiteral("sign-in/checking");
    case LoginScreenController::PossibleBan:
        return QStringLiteral("sign-in/ban");
    case LoginScreenController::NetworkError:
        return QStringLiteral("sign-in/network-error");
    case LoginScreenController::Form:
        return QStringLiteral("sign-in/form");
    }
    return QStringLiteral("sign-in");
}

QString roomsView(const rooms::RoomsScreenController &rooms)
{
    // Loading is checked before error and error before empty, so a reload that still has an error
    // reports "rooms/loading".
    if (rooms.isLoading())
        return QStringLiteral("rooms/loading");
    if (rooms.hasError())
        return QStringLiteral("rooms/error");
    if (rooms.rooms().isEmpty())
        return QStringLiteral("rooms/empty");
    return QStringLiteral("rooms/list");
}

} // namespace

void FrameTrace::attachIfEnabled(QQmlApplicationEngine &engine)
{
    // Only the value 1 enables tracing; an unset variable reads as 0.
    if (qEnvironmentVariableIntValue("ZELTO_TRACE_FRAMES") != 1)
        return;
    const auto roots = engine.rootObjects();
    auto *window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
    if (window)
        new FrameTrace(window);
}

QString FrameTrace::line(const QString &screen, qint64 msecsSinceEpoch)
{
    // E.g. line("chat", 1234) gives "🖼️ first frame: chat 1234".
    return QStringLiteral("🖼️ first frame: %1 %2").arg(screen).arg(msecsSinceEpoch);
}

FrameTrace::FrameTrace(QQuickWindow *window) : QObject(window), m_window(window)
{
    // afterAnimating comes on the GUI thread after the items are polished, just before the
    // scene is synchronised: the state read there is the state the next frame shows.
    connect(window, &QQuickWindow::afterAnimating, this, [this] {
        const QString screen = currentScreen();
        QMutexLocker lock(&m_mutex);
        m_pending = screen;
    });
    // A direct connection, because with the threaded loop the signal comes on the render thread
    // while the GUI thread is blocked, so the pending name is taken as it stands for this frame.
    connect(
        window, &QQuickWindow::beforeSynchronizing, this,
        [this] {
            QMutexLocker lock(&m_mutex);
            m_synced = m_pending;
        },
        Qt::DirectConnection);
    connect(window, &QQuickWindow::frameSwapped, this, &FrameTrace::frameSwapped,
            Qt::DirectConnection);
}

QString FrameTrace::currentScreen()
{
    if (const Navigator *navigator = Navigator::instance(); navigator->depth() > 0)
        return navigator->routes().constLast().mid(1); // "/chat" -> "chat"
    // Lookups are cached; a QPointer turns null when its object is destroyed, and the next call
    // then searches again.
    if (!m_gate)
        m_gate = m_window->findChild<ZeltoAppController *>();
    if (!m_gate)
        m_gate = findInItems<ZeltoAppController>(m_window->contentItem());
    if (!m_gate)
        return QStringLiteral("window");
    switch (m_gate->homeView()) {
    case ZeltoAppController::Progress:
        return QStringLiteral("progress");
    case ZeltoAppController::Login: {
        using auth::LoginScreenController;
        // m_screenController is shared by the sign-in and rooms cases, so a cast that fails means
        // it holds the other kind (or nothing), and the controller is searched for again.
        if (!qobject_cast<LoginScreenController *>(m_screenController))
            m_screenController = findInItems<LoginScreenController>(m_window->contentItem());
        const auto *login = qobject_cast<LoginScreenController *>(m_screenController);
        return login ? signInView(login->view()) : QStringLiteral("sign-in");
    }
    case ZeltoAppController::Rooms: {
        using rooms::RoomsScreenController;
        if (!qobject_cast<RoomsScreenController *>(m_screenController))
            m_screenController = findInItems<RoomsScreenController>(m_window->contentItem());
        const auto *rooms = qobject_cast<RoomsScreenController *>(m_screenController);
        return rooms ? roomsView(*rooms) : QStringLiteral("rooms");
    }
    }
    return QStringLiteral("window");
}

void FrameTrace::frameSwapped()
{
    // Read before the lock, so the time logged is the swap time.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QString screen;
    {
        QMutexLocker lock(&m_mutex);
        // Only a change of screen is logged. Early frames whose m_synced is still empty equal the
        // empty m_reported and write nothing.
        if (m_synced == m_reported)
            return;
        m_reported = m_synced;
        screen = m_synced;
    }
    // Logged after the lock is released, so the GUI thread's next write is not held up.
    zlog(line(screen, now));
}

} // namespace zelto::app
