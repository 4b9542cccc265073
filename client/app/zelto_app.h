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
    enum HomeView { Progress, Login, Rooms };
    Q_ENUM(HomeView)

    explicit ZeltoAppController(QObject *parent = nullptr) : QObject(parent) {}

    // The gate: progress while loading, sign-in when nobody is signed in, rooms otherwise.
    static HomeView homeViewFor(const providers::AuthState &state);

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
