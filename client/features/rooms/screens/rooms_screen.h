#pragma once

#include "core/api/server_settings.h"
#include "core/services/update_service.h"
#include "core/services/websocket_service.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QQuickWindow;

namespace zelto::platform {
class SecureStore;
}
namespace zelto::providers {
class AuthNotifier;
}

namespace zelto::rooms {

class RoomsNotifier;

// The rooms screen's state and flows: start-up after the first frame (rooms, WebSocket, update
// check), the create / join / direct-message dialogs, the profile menu and sign-out. The view
// binds to its properties; every flow drops its result when the screen closed meanwhile.
class RoomsScreenController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(bool started READ started NOTIFY startedChanged)
    // The WebSocket connection is down and being retried (shown in the title bar).
    Q_PROPERTY(bool connectionLost READ connectionLost NOTIFY connectionChanged)

    Q_PROPERTY(bool hasUser READ hasUser NOTIFY userChanged)
    Q_PROPERTY(QString userName READ userName NOTIFY userChanged)
    Q_PROPERTY(QString userLogin READ userLogin NOTIFY userChanged)
    Q_PROPERTY(QString userAvatarUrl READ userAvatarUrl NOTIFY userChanged)

    Q_PROPERTY(bool isLoading READ isLoading NOTIFY roomsChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY roomsChanged)
    Q_PROPERTY(QString error READ error NOTIFY roomsChanged)
    Q_PROPERTY(QVariantList rooms READ rooms NOTIFY roomsChanged)

    Q_PROPERTY(Dialog dialog READ dialog NOTIFY dialogChanged)
    Q_PROPERTY(
        QString roomCodeText READ roomCodeText WRITE setRoomCodeText NOTIFY roomCodeTextChanged)
    Q_PROPERTY(QString loginText READ loginText WRITE setLoginText NOTIFY loginTextChanged)

    Q_PROPERTY(bool updateDialogOpen READ updateDialogOpen NOTIFY updateChanged)
    Q_PROPERTY(QString updateText READ updateText NOTIFY updateChanged)

public:
    enum Dialog {
        NoDialog,
        CreateRoomDialog,
        JoinRoomDialog,
        DirectMessageDialog,
        ProfileMenu,
        LogoutDialog,
    };
    Q_ENUM(Dialog)

    static constexpr int ConnectionLostMs = 4000;
    static constexpr int ConnectionRestoredMs = 3000;
    static constexpr int DirectRoomFailedMs = 4000;

    // What the screen works with. Left empty, each comes from the running AppContext.
    struct Dependencies
    {
        providers::AuthNotifier *auth = nullptr;
        RoomsNotifier *rooms = nullptr;
        api::ServerSettings settings;
        platform::SecureStore *store = nullptr;
        services::ReconnectPolicy reconnect;
        std::function<qint64()> clock; // milliseconds since 1970-01-01 UTC
        std::function<bool(const QUrl &)> openUrl;
        bool checkForUpdate = true;
        QString installedVersion = services::UpdateService::currentVersion();
        std::chrono::milliseconds updateTimeout = services::UpdateService::RequestTimeout;
        // Versions whose offer the user declined in this run: not offered again by any rooms
        // screen. Left empty, the run's own list.
        std::shared_ptr<QSet<QString>> declinedUpdates;

        // The holders, settings and store of the running program.
        static Dependencies fromAppContext();
    };

    explicit RoomsScreenController(QObject *parent = nullptr);
    explicit RoomsScreenController(Dependencies deps, QObject *parent = nullptr);
    ~RoomsScreenController() override;

    QObject *window() const;
    // The window the screen is drawn in; the start-up work runs after its next frame.
    void setWindow(QObject *window);
    bool started() const { return m_started; }
    bool connectionLost() const { return m_connectionLost; }

    bool hasUser() const;
    QString userName() const;
    QString userLogin() const;
    // The picture to show for the signed-in user, or "" when the account has none.
    QString userAvatarUrl() const;

    bool isLoading() const;
    bool hasError() const;
    QString error() const;
    // One map per room for the rows: code, displayName, displayAvatar, type, isOnline,
    // unreadCount.
    QVariantList rooms() const { return m_roomViews; }

    Dialog dialog() const { return m_dialog; }
    QString roomCodeText() const { return m_roomCodeText; }
    void setRoomCodeText(const QString &text);
    QString loginText() const { return m_loginText; }
    void setLoginText(const QString &text);

    bool updateDialogOpen() const { return m_updateOpen; }
    QString updateText() const { return m_updateOffer.dialogText(); }
    services::UpdateOffer updateOffer() const { return m_updateOffer; }

    services::WebSocketService *webSocket() const { return m_socket.get(); }

    // Start-up: loads the rooms, connects the WebSocket for the signed-in user and starts the
    // update check. Runs once per screen.
    Q_INVOKABLE void start();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void openRoom(const QString &code);

    Q_INVOKABLE void showCreateRoomDialog();
    Q_INVOKABLE void showJoinRoomDialog();
    Q_INVOKABLE void showCreateDMDialog();
    Q_INVOKABLE void showProfileMenu();
    Q_INVOKABLE void showLogoutDialog();
    Q_INVOKABLE void closeDialog();

    Q_INVOKABLE void confirmCreateRoom();
    Q_INVOKABLE void confirmJoinRoom();
    Q_INVOKABLE void confirmCreateDM();
    Q_INVOKABLE void editProfile();
    Q_INVOKABLE void confirmLogout();

    Q_INVOKABLE void acceptUpdate();
    Q_INVOKABLE void declineUpdate();

signals:
    void windowChanged();
    void startedChanged();
    void connectionChanged();
    void userChanged();
    void roomsChanged();
    void dialogChanged();
    void roomCodeTextChanged();
    void loginTextChanged();
    void updateChanged();
    void updateDialogClosed();

private:
    QCoro::Task<> createRoom(QString text);
    QCoro::Task<> joinRoom(QString text);
    QCoro::Task<> createDirectRoom(QString text);
    QCoro::Task<> logout();
    QCoro::Task<> showUpdateDialog(services::UpdateOffer offer);

    void connectWebSocket();
    void onConnectionLost();
    void onConnectionRestored();
    void onMessage(const QJsonObject &event);
    void onOpened();
    void setConnectionLost(bool lost);
    // Hides the "connection lost" notice if it is still the one on screen.
    void hideLostNotice();

    // Opens a room's chat, in place of a chat already open beside the list.
    void showChat(const QString &code);
    void setDialog(Dialog dialog);
    void closeDialogIf(Dialog dialog);
    // After a create or join: close the dialog, or on a refusal show why and keep it open.
    void finishRoomDialog(Dialog dialog, const std::optional<QString> &failure);
    void closeUpdateDialog();
    void showError(const QString &text, int durationMs = 0);
    void rebuildRooms();

    Dependencies m_deps;
    std::unique_ptr<services::WebSocketService> m_socket;
    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_frameConnection;
    bool m_started = false;
    bool m_connectionLost = false;
    int m_lostNoticeSerial = -1;

    QVariantList m_roomViews;
    Dialog m_dialog = NoDialog;
    QString m_roomCodeText;
    QString m_loginText;

    bool m_updateOpen = false;
    services::UpdateOffer m_updateOffer;
};

} // namespace zelto::rooms
