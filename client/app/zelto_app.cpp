#include "app/zelto_app.h"

#include "app/memory_release.h"

#include "core/providers/auth_notifier.h"

namespace zelto::app {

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
    return width >= TwoPaneWidth && homeView == Rooms &&
           (topRoute.isEmpty() || topRoute == QLatin1String("/chat"));
}

QString ZeltoAppController::routeSource(const QString &route)
{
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
    auto *notifier = qobject_cast<providers::AuthNotifier *>(auth);
    if (notifier == m_auth)
        return;
    if (m_auth)
        disconnect(m_auth, nullptr, this, nullptr);
    m_auth = notifier;
    if (m_auth)
        connect(m_auth, &providers::AuthNotifier::stateChanged, this, &ZeltoAppController::update);
    emit authChanged();
    update();
}

void ZeltoAppController::update()
{
    const HomeView next = m_auth ? homeViewFor(m_auth->state()) : Progress;
    if (next == m_homeView)
        return;
    m_homeView = next;
    emit homeViewChanged();
    MemoryRelease::instance()->screenChanged();
}

} // namespace zelto::app
