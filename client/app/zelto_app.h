#pragma once

#include "core/providers/auth_state.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>

namespace zelto::providers {
class AuthNotifier;
}

namespace zelto::app {

// The root view's logic: the authentication gate that chooses the home view from AuthState,
// and the route table. ZeltoApp.qml creates one and renders what it decides.
class ZeltoAppController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *auth READ auth WRITE setAuth NOTIFY authChanged)
    Q_PROPERTY(HomeView homeView READ homeView NOTIFY homeViewChanged)

public:
    enum HomeView { Progress, SessionRetry, Login, Rooms };
    Q_ENUM(HomeView)

    explicit ZeltoAppController(QObject *parent = nullptr) : QObject(parent) {}

    // The gate: progress while the stored session is checked, a retry when the server could not
    // be reached for that check, sign-in when nobody is signed in, rooms otherwise.
    static HomeView homeViewFor(const providers::AuthState &state);

    // From this width on, a signed-in user's rooms list stays on the left beside the open chat.
    static constexpr int TwoPaneWidth = 900;
    // Whether the window shows the rooms list and the chat side by side: wide enough, the rooms
    // screen as the home view, and no page on top other than a chat (a profile page, say, still
    // takes the whole window).
    Q_INVOKABLE static bool showsTwoPanes(qreal width, int homeView, const QString &topRoute);

    // The QML file of a named route, or "" when the name has no route ("/chat" is generated:
    // its argument is the room code).
    Q_INVOKABLE static QString routeSource(const QString &route);

    QObject *auth() const;
    void setAuth(QObject *auth);
    HomeView homeView() const { return m_homeView; }

signals:
    void authChanged();
    void homeViewChanged();

private:
    void update();

    QPointer<providers::AuthNotifier> m_auth;
    HomeView m_homeView = Progress;
};

} // namespace zelto::app
