#pragma once

#include "core/providers/auth_state.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QTimer>

#include <chrono>

namespace zelto::providers {
class AuthNotifier;
}
namespace zelto::rooms {
class RoomsNotifier;
}

namespace zelto::app {

// The root view's logic: the authentication gate that chooses the home view from AuthState,
// and the route table. ZeltoApp.qml creates one and renders what it decides.
class ZeltoAppController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *auth READ auth WRITE setAuth NOTIFY authChanged)
    // The rooms holder whose first list a restored session waits for on the progress page.
    Q_PROPERTY(QObject *rooms READ rooms WRITE setRooms NOTIFY roomsChanged)
    Q_PROPERTY(HomeView homeView READ homeView NOTIFY homeViewChanged)
    // A stored session is being confirmed: the rooms screen is built behind the progress page,
    // so that it is ready (and drawn once) by the time the gate shows it.
    Q_PROPERTY(bool roomsAhead READ roomsAhead NOTIFY homeViewChanged)

public:
    enum HomeView { Progress, SessionRetry, Login, Rooms };
    Q_ENUM(HomeView)

    explicit ZeltoAppController(QObject *parent = nullptr);

    // The gate: progress while the stored session is checked, a retry when the server could not
    // be reached for that check, sign-in when nobody is signed in, rooms otherwise.
    static HomeView homeViewFor(const providers::AuthState &state);

    // How long a restored session's progress page waits for the first rooms list after the
    // session was confirmed; then the rooms screen shows its own loading view.
    static constexpr std::chrono::milliseconds DefaultRoomsWait{1500};
    static void setRoomsWait(std::chrono::milliseconds wait);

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
    QObject *rooms() const;
    void setRooms(QObject *rooms);
    HomeView homeView() const { return m_homeView; }
    bool roomsAhead() const { return m_roomsAhead; }

signals:
    void authChanged();
    void roomsChanged();
    void homeViewChanged();

private:
    void update();

    QPointer<providers::AuthNotifier> m_auth;
    QPointer<rooms::RoomsNotifier> m_rooms;
    HomeView m_homeView = Progress;
    // The session check found a stored token: its progress page leads to the rooms screen.
    bool m_storedSession = false;
    bool m_roomsAhead = false;
    QTimer m_roomsWait;
    bool m_roomsWaitOver = false;
};

} // namespace zelto::app
