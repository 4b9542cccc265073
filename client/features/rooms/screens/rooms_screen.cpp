#include "rooms_screen.h"

#include "app/app_context.h"
#include "app/navigator.h"
#include "app/notices.h"
#include "config/palette.h"
#include "core/app_error.h"
#include "core/log.h"
#include "core/providers/auth_notifier.h"
#include "features/rooms/providers/rooms_notifier.h"

#include <QCoro/QCoroSignal>
#include <QDateTime>
#include <QDesktopServices>
#include <QJsonObject>
#include <QQuickWindow>

namespace zelto::rooms {

namespace {

// The green of the "connection is back" notice, a shade of its own.
constexpr QRgb RestoredGreen = 0xFF4CAF50;

// A code made from the clock: the milliseconds since 1970 in decimal without their first six
// digits (today the last seven).
QString codeFromClock(qint64 msSinceEpoch)
{
    return QString::number(msSinceEpoch).mid(6);
}

QVariantMap roomView(const models::Room &room)
{
    return {{QStringLiteral("code"), room.code},
            {QStringLiteral("displayName"), room.displayName()},
            {QStringLiteral("displayAvatar"), room.displayAvatar().value_or(QString())},
            {QStringLiteral("type"), room.type},
            {QStringLiteral("isOnline"), room.isOnline},
            {QStringLiteral("unreadCount"), room.unreadCount}};
}

bool openExternally(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

} // namespace

RoomsScreenController::Dependencies RoomsScreenController::Dependencies::fromAppContext()
{
    Dependencies deps;
    if (auto *context = app::AppContext::instance()) {
        deps.auth = context->providers()->auth();
        deps.rooms = context->providers()->rooms();
        deps.settings = context->serverSettings();
        deps.store = context->secureStore();
    }
    return deps;
}

RoomsScreenController::RoomsScreenController(QObject *parent)
    : RoomsScreenController(Dependencies::fromAppContext(), parent)
{}

RoomsScreenController::RoomsScreenController(Dependencies deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps))
{
    if (!m_deps.clock)
        m_deps.clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    if (!m_deps.openUrl)
        m_deps.openUrl = openExternally;
    m_socket = std::make_unique<services::WebSocketService>(m_deps.settings, m_deps.store,
                                                            m_deps.reconnect);
    if (m_deps.auth) {
        connect(m_deps.auth, &providers::AuthNotifier::stateChanged, this,
                &RoomsScreenController::userChanged);
    }
    if (m_deps.rooms) {
        connect(m_deps.rooms, &RoomsNotifier::stateChanged, this,
                &RoomsScreenController::rebuildRooms);
    }
    rebuildRooms();
}

RoomsScreenController::~RoomsScreenController()
{
    m_socket->dispose();
    // A pending update check waits for its dialog; let it end now that the screen is gone.
    emit updateDialogClosed();
}

QObject *RoomsScreenController::window() const
{
    return m_window;
}

void RoomsScreenController::setWindow(QObject *window)
{
    auto *quickWindow = qobject_cast<QQuickWindow *>(window);
    if (quickWindow == m_window)
        return;
    disconnect(m_frameConnection);
    m_window = quickWindow;
    emit windowChanged();
    if (!m_window || m_started)
        return;
    // frameSwapped comes from the render thread: queue it to this one.
    m_frameConnection = connect(
        m_window, &QQuickWindow::frameSwapped, this,
        [this] {
            disconnect(m_frameConnection);
            start();
        },
        Qt::QueuedConnection);
}

// --- state read by the view ---

bool RoomsScreenController::hasUser() const
{
    return m_deps.auth && m_deps.auth->state().hasUser();
}

QString RoomsScreenController::userName() const
{
    return hasUser() ? m_deps.auth->state().user()->displayName() : QString();
}

QString RoomsScreenController::userLogin() const
{
    return hasUser() ? m_deps.auth->state().user()->login : QString();
}

QString RoomsScreenController::userAvatarUrl() const
{
    if (!hasUser())
        return {};
    const models::User &user = *m_deps.auth->state().user();
    return user.avatar ? user.displayAvatar() : QString();
}

bool RoomsScreenController::isLoading() const
{
    return m_deps.rooms && m_deps.rooms->state().isLoading();
}

bool RoomsScreenController::hasError() const
{
    return m_deps.rooms && m_deps.rooms->state().hasError();
}

QString RoomsScreenController::error() const
{
    return m_deps.rooms ? m_deps.rooms->state().errorOrEmpty() : QString();
}

void RoomsScreenController::rebuildRooms()
{
    m_roomViews.clear();
    if (m_deps.rooms) {
        for (const models::Room &room : m_deps.rooms->state().rooms())
            m_roomViews.append(roomView(room));
    }
    emit roomsChanged();
}

void RoomsScreenController::setRoomCodeText(const QString &text)
{
    if (text == m_roomCodeText)
        return;
    m_roomCodeText = text;
    emit roomCodeTextChanged();
}

void RoomsScreenController::setLoginText(const QString &text)
{
    if (text == m_loginText)
        return;
    m_loginText = text;
    emit loginTextChanged();
}

// --- start-up ---

void RoomsScreenController::start()
{
    if (m_started)
        return;
    m_started = true;
    emit startedChanged();
    if (m_deps.rooms)
        m_deps.rooms->loadRooms();
    connectWebSocket();
    if (m_deps.checkForUpdate) {
        services::UpdateService::checkForUpdate(
            m_deps.settings, QPointer<QObject>(this),
            [this](services::UpdateOffer offer) { return showUpdateDialog(std::move(offer)); },
            m_deps.installedVersion, m_deps.updateTimeout);
    }
}

void RoomsScreenController::retry()
{
    if (m_deps.rooms)
        m_deps.rooms->loadRooms();
}

void RoomsScreenController::openRoom(const QString &code)
{
    app::Navigator::instance()->push(QStringLiteral("/chat"), code);
}

// --- WebSocket ---

void RoomsScreenController::connectWebSocket()
{
    if (!hasUser()) {
        zlog(QStringLiteral("⚠️ WebSocket: пользователь не найден"));
        return;
    }
    QPointer self(this);
    m_socket->connect(
        [self] {
            if (self)
                self->onConnectionLost();
        },
        [self] {
            if (self)
                self->onConnectionRestored();
        },
        [self](const QJsonObject &event) {
            if (self)
                self->onMessage(event);
        },
        m_deps.auth->state().user()->id);
}

void RoomsScreenController::onConnectionLost()
{
    app::Notices::instance()->show(QStringLiteral("Соединение с Zelto потеряно"),
                                   QColor::fromRgba(theme::Error), QStringLiteral("wifi-off"),
                                   ConnectionLostMs);
}

void RoomsScreenController::onConnectionRestored()
{
    auto *notices = app::Notices::instance();
    notices->hideCurrent();
    notices->show(QStringLiteral("Соединение с Zelto восстановлено"),
                  QColor::fromRgba(RestoredGreen), QStringLiteral("wifi"), ConnectionRestoredMs);
}

void RoomsScreenController::onMessage(const QJsonObject &event)
{
    if (event.value(QStringLiteral("type")).toString() != QLatin1String("rooms_changed"))
        return;
    zlog(QStringLiteral("🔄 WebSocket: комнаты изменились"));
    if (m_deps.rooms)
        m_deps.rooms->loadRooms(false);
}

// --- dialogs ---

void RoomsScreenController::setDialog(Dialog dialog)
{
    if (dialog == m_dialog)
        return;
    m_dialog = dialog;
    emit dialogChanged();
}

void RoomsScreenController::closeDialogIf(Dialog dialog)
{
    if (m_dialog == dialog)
        setDialog(NoDialog);
}

void RoomsScreenController::closeDialog()
{
    setDialog(NoDialog);
}

void RoomsScreenController::showCreateRoomDialog()
{
    setRoomCodeText(QString());
    setDialog(CreateRoomDialog);
}

void RoomsScreenController::showJoinRoomDialog()
{
    setRoomCodeText(QString());
    setDialog(JoinRoomDialog);
}

void RoomsScreenController::showCreateDMDialog()
{
    setLoginText(QString());
    setDialog(DirectMessageDialog);
}

void RoomsScreenController::showProfileMenu()
{
    if (hasUser())
        setDialog(ProfileMenu);
}

void RoomsScreenController::showLogoutDialog()
{
    setDialog(LogoutDialog);
}

void RoomsScreenController::showError(const QString &text, int durationMs)
{
    auto *notices = app::Notices::instance();
    notices->hideCurrent();
    notices->show(text, QColor::fromRgba(theme::Error), QString(),
                  durationMs > 0 ? durationMs : app::Notices::DefaultDurationMs);
}

void RoomsScreenController::confirmCreateRoom()
{
    createRoom(m_roomCodeText);
}

void RoomsScreenController::confirmJoinRoom()
{
    joinRoom(m_roomCodeText);
}

void RoomsScreenController::confirmCreateDM()
{
    createDirectRoom(m_loginText);
}

QCoro::Task<> RoomsScreenController::createRoom(QString text)
{
    QPointer self(this);
    QString code = text.trimmed();
    if (code.isEmpty())
        code = codeFromClock(m_deps.clock());
    if (m_deps.rooms)
        co_await m_deps.rooms->createRoom(code);
    if (!self)
        co_return;
    setRoomCodeText(QString());
    closeDialogIf(CreateRoomDialog);
}

QCoro::Task<> RoomsScreenController::joinRoom(QString text)
{
    QPointer self(this);
    const QString code = text.trimmed();
    if (code.isEmpty())
        co_return;
    if (m_deps.rooms)
        co_await m_deps.rooms->joinRoom(code);
    if (!self)
        co_return;
    setRoomCodeText(QString());
    closeDialogIf(JoinRoomDialog);
}

QCoro::Task<> RoomsScreenController::createDirectRoom(QString text)
{
    QPointer self(this);
    const QString login = text.trimmed();
    if (login.isEmpty() || !m_deps.rooms)
        co_return;
    QString failure;
    try {
        const std::optional<qint64> userId = co_await m_deps.rooms->getUserIdByLogin(login);
        if (!self)
            co_return;
        if (!userId) {
            showError(QStringLiteral("Пользователь \"") + login + QStringLiteral("\" не найден"));
            co_return;
        }
        const std::optional<QString> code = co_await m_deps.rooms->createDMRoom(*userId);
        if (!self)
            co_return;
        if (!code) {
            showError(QStringLiteral("Не удалось создать личный чат"), DirectRoomFailedMs);
            co_return;
        }
        setLoginText(QString());
        closeDialogIf(DirectMessageDialog);
        app::Navigator::instance()->push(QStringLiteral("/chat"), *code);
        co_return;
    } catch (const AppError &error) {
        failure = error.toString();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (self)
        showError(QStringLiteral("Ошибка: ") + failure);
}

// --- profile menu and sign-out ---

void RoomsScreenController::editProfile()
{
    closeDialog();
    app::Navigator::instance()->push(QStringLiteral("/profile"));
}

void RoomsScreenController::confirmLogout()
{
    logout();
}

QCoro::Task<> RoomsScreenController::logout()
{
    QPointer self(this);
    closeDialog();
    if (m_deps.auth)
        co_await m_deps.auth->logout();
    // As the gate's home view the screen is gone by now: the gate shows sign-in by itself.
    if (!self)
        co_return;
    app::Navigator::instance()->replace(QStringLiteral("/login"));
}

// --- update dialog ---

QCoro::Task<> RoomsScreenController::showUpdateDialog(services::UpdateOffer offer)
{
    m_updateOffer = std::move(offer);
    m_updateOpen = true;
    emit updateChanged();
    co_await qCoro(this, &RoomsScreenController::updateDialogClosed);
}

void RoomsScreenController::acceptUpdate()
{
    if (!m_updateOpen)
        return;
    // An address from the server opens only when it is a web address.
    const QUrl url(m_updateOffer.downloadUrl, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && !url.host().isEmpty() &&
        (scheme == QLatin1String("https") || scheme == QLatin1String("http")))
        m_deps.openUrl(url);
    else
        zlog(QStringLiteral("Update download address is not usable: ") + m_updateOffer.downloadUrl);
    closeUpdateDialog();
}

void RoomsScreenController::declineUpdate()
{
    closeUpdateDialog();
}

void RoomsScreenController::closeUpdateDialog()
{
    if (!m_updateOpen)
        return;
    m_updateOpen = false;
    emit updateChanged();
    emit updateDialogClosed();
}

} // namespace zelto::rooms
