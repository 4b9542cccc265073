/*
 * Chooses the root's home view from the authentication state. For a restored session it holds the
 * progress page until the first rooms list arrives or a wait runs out. Notifier signals and the
 * wait timer all lead to update(), which emits homeViewChanged only when the view or roomsAhead
 * changed, then tells MemoryRelease the screen changed.
 */
#include "app/zelto_app.h"

#include "app/memory_release.h"

#include "core/providers/auth_notifier.h"
#include "features/rooms/providers/rooms_notifier.h"

namespace zelto::app {

namespace {
// Shared by every controller in the process. It is read when a wait starts, so setRoomsWait
// affects the next wait, not a running one.
std::chrono::milliseconds g_roomsWait = ZeltoAppController::DefaultRoomsWait;
}

void ZeltoAppController::setRoomsWait(std::chrono::milliseconds wait)
{
    g_roomsWait = wait;
}

ZeltoAppController::ZeltoAppController(QObject *parent) : QObject(parent)
{
    m_roomsWait.setSingleShot(true);
    connect(&m_roomsWait, &QTimer::timeout, this, [this] {
        // Marks the wait as over, so that update() stops holding the progress page back.
        m_roomsWaitOver = true;
        update();
    });
}

ZeltoAppController::HomeView ZeltoAppController::homeViewFor(const providers::AuthState &state)
{
    // Only the session check stands in for a home screen. Other account operations (sign-in,
    // profile and avatar saves, sign-out) keep the screen that runs them, with its fields and
    // dialogs, and show their own progress.
    if (state.checkingSession())
        return Progress;
    if (state.sessionUnconfirmed())
        return SessionRetry;
    if (!state.hasUser())
        return Login;
    return Rooms;
}

bool ZeltoAppController::showsTwoPanes(qreal width, int homeView, const QString &topRoute)
{
    // With width 1200 and the Rooms view, "" or "/chat" give true and "/profile" gives false.
    // Width 899 gives false.
    return width >= TwoPaneWidth && homeView == Rooms &&
           (topRoute.isEmpty() || topRoute == QLatin1String("/chat"));
}

QString ZeltoAppController::routeSource(const QString &route)
{
    // Covers the same eight names that Navigator::isKnownRoute accepts, so a new route must be
    // added to both.
    static const QString base = QStringLiteral("qrc:/qt/qml/Zelto/features/");
    if (route == QLatin1String("/login"))
        return base + QStringLiteral("auth/screens/LoginScreen.qml");
    if (route == QLatin1String("/register"))
        return base + QStringLiteral("auth/screens/RegisterScreen.qml");
    if (route == QLatin1String("/rooms"))
        return base + QStringLiteral("rooms/screens/RoomsScreen.qml");
    if (route == QLatin1String("/chat"))
        return base + QStringLiteral("chat/screens/ChatScreen.qml");
    if (route == QLatin1String("/profile"))
        return base + QStringLiteral("profile/screens/EditProfileScreen.qml");
    if (route == QLatin1String("/password"))
        return base + QStringLiteral("profile/screens/PasswordScreen.qml");
    if (route == QLatin1String("/service-auth"))
        return base + QStringLiteral("auth/screens/ServiceAuthScreen.qml");
    if (route == QLatin1String("/ombrel"))
        return QStringLiteral("qrc:/qt/qml/Zelto/core/services/ombrel/ui/SchoolDiary.qml");
    return {};
}

QObject *ZeltoAppController::auth() const
{
    return m_auth;
}

void ZeltoAppController::setAuth(QObject *auth)
{
    // Any object that is not an AuthNotifier casts to null, which clears the gate's source.
    auto *notifier = qobject_cast<providers::AuthNotifier *>(auth);
    if (notifier == m_auth)
        return;
    if (m_auth)
        disconnect(m_auth, nullptr, this, nullptr);
    m_auth = notifier;
    if (m_auth) {
        connect(m_auth, &providers::AuthNotifier::stateChanged, this, &ZeltoAppController::update);
        connect(m_auth, &providers::AuthNotifier::storedSessionFound, this, [this] {
            // A stored token starts a fresh wait for the first rooms list.
            m_storedSession = true;
            m_roomsWaitOver = false;
            update();
        });
    }
    emit authChanged();
    update();
}

QObject *ZeltoAppController::rooms() const
{
    return m_rooms;
}

void ZeltoAppController::setRooms(QObject *rooms)
{
    auto *notifier = qobject_cast<rooms::RoomsNotifier *>(rooms);
    if (notifier == m_rooms)
        return;
    if (m_rooms)
        disconnect(m_rooms, nullptr, this, nullptr);
    m_rooms = notifier;
    if (m_rooms)
        connect(m_rooms, &rooms::RoomsNotifier::stateChanged, this, &ZeltoAppController::update);
    emit roomsChanged();
    update();
}

void ZeltoAppController::update()
{
    HomeView next = m_auth ? homeViewFor(m_auth->state()) : Progress;
    // Trace of a restored session: the check ends and homeViewFor gives Rooms while the list is
    // pending. So next stays Progress, the timer starts and ahead becomes true. When the list
    // arrives or the timer sets m_roomsWaitOver, the next update gives Rooms with ahead false.
    if (m_homeView == Progress && next == Rooms && m_storedSession && m_rooms &&
        m_rooms->state().firstListPending() && !m_roomsWaitOver) {
        // A restored session: the progress page stays until the list is in (or failed), so that
        // the rooms screen's first frame is the list, not its own spinner. Not for ever: after a
        // short wait the screen shows its loading view.
        if (!m_roomsWait.isActive())
            m_roomsWait.start(g_roomsWait);
        next = Progress;
    }
    // Once past Progress, the stored-session flag and any running wait are dropped.
    if (next != Progress) {
        m_storedSession = false;
        m_roomsWait.stop();
    }
    const bool ahead = next == Progress && m_storedSession;
    // Nothing is emitted and no memory is released while neither value the view reads has changed.
    if (next == m_homeView && ahead == m_roomsAhead)
        return;
    m_homeView = next;
    m_roomsAhead = ahead;
    emit homeViewChanged();
    MemoryRelease::instance()->screenChanged();
}

} // namespace zelto::app
