#include "rooms_screen.h"

#include "app/app_context.h"
#include "app/navigator.h"
#include "app/notices.h"
#include "config/palette.h"
#include "core/app_error.h"
#include "core/log.h"
#include "core/providers/auth_notifier.h"
#include "core/providers/error_text.h"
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

// The versions declined in this run, shared by every rooms screen (a new one is built after
// each sign-in).
std::shared_ptr<QSet<QString>> runDeclinedUpdates()
{
    static const auto declined = std::make_shared<QSet<QString>>();
    return declined;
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
    if (!m_deps.declinedUpdates)
        m_deps.declinedUpdates = runDeclinedUpdates();
    m_socket = std::make_unique<services::WebSocketService>(m_deps.settings, m_deps.store,
                                                            m_deps.reconnect);
    connect(m_socket.get(), &services::WebSocketService::opened, this,
            &RoomsScreenController::onOpened);
    if (m_deps.auth) {
        connect(m_deps.auth, &providers::AuthNotifier::stateChanged, this, [this] {
            // Signed out (here or elsewhere): the connection belonged to that account, and
            // its end is no news for the user.
            if (!hasUser())
                m_socket->disconnect();
            emit userChanged();
        });
    }
    if (m_deps.rooms) {
        connect(m_deps.rooms, &RoomsNotifier::stateChanged, this,
                &RoomsScreenController::rebuildRooms);
    }
    rebuildRooms();
    traceStep("rooms-screen-created");
}

RoomsScreenController::~RoomsScreenController()
{
    m_socket->dispose();
    // A loss told by a screen that is gone is stale news.
    hideLostNotice();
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
    // Until the first answer an empty list says nothing: the spinner stays, never "no rooms".
    return m_deps.rooms &&
           (m_deps.rooms->state().isLoading() || !m_deps.rooms->state().hasAnswer());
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
        m_deps.rooms->loadForScreen();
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
    showChat(code);
}

void RoomsScreenController::showChat(const QString &code)
{
    // On a wide window the list stays beside the open chat: a room picked there takes the
    // chat's place instead of piling chats up. On a narrow one the chat covers the list, so
    // this is the plain push.
    auto *navigator = app::Navigator::instance();
    const QList<app::Navigator::Entry> entries = navigator->entries();
    const QString chat = QStringLiteral("/chat");
    if (!entries.isEmpty() && entries.last().route == chat) {
        if (entries.last().argument.toString() != code)
            navigator->replace(chat, code);
        return;
    }
    navigator->push(chat, code);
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
    // Told once per outage, briefly: the failed attempts that follow only keep the title bar's
    // mark, so the notice does not keep covering the composer and the bottom bar.
    if (m_connectionLost)
        return;
    setConnectionLost(true);
    auto *notices = app::Notices::instance();
    notices->show(QStringLiteral("Соединение с Zelto потеряно"), QColor::fromRgba(theme::Error),
                  QStringLiteral("wifi-off"), ConnectionLostMs);
    m_lostNoticeSerial = notices->serial();
}

void RoomsScreenController::onOpened()
{
    // Also a first connection after failed first attempts, which is no "restored".
    if (!m_connectionLost)
        return;
    hideLostNotice();
    setConnectionLost(false);
}

void RoomsScreenController::setConnectionLost(bool lost)
{
    if (lost == m_connectionLost)
        return;
    m_connectionLost = lost;
    emit connectionChanged();
}

void RoomsScreenController::hideLostNotice()
{
    auto *notices = app::Notices::instance();
    if (m_lostNoticeSerial >= 0 && notices->serial() == m_lostNoticeSerial && notices->visible())
        notices->hideCurrent();
    m_lostNoticeSerial = -1;
}

void RoomsScreenController::onConnectionRestored()
{
    setConnectionLost(false);
    m_lostNoticeSerial = -1;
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
    std::optional<QString> failure;
    if (m_deps.rooms)
        failure = co_await m_deps.rooms->createRoom(code);
    if (!self)
        co_return;
    finishRoomDialog(CreateRoomDialog, failure);
}

QCoro::Task<> RoomsScreenController::joinRoom(QString text)
{
    QPointer self(this);
    const QString code = text.trimmed();
    if (code.isEmpty())
        co_return;
    std::optional<QString> failure;
    if (m_deps.rooms)
        failure = co_await m_deps.rooms->joinRoom(code);
    if (!self)
        co_return;
    finishRoomDialog(JoinRoomDialog, failure);
}

void RoomsScreenController::finishRoomDialog(Dialog dialog, const std::optional<QString> &failure)
{
    if (failure) {
        // Refused: the list stays, the reason shows in a notice and the dialog keeps the typed
        // code so it can be corrected.
        showError(providers::formatError(*failure));
        return;
    }
    setRoomCodeText(QString());
    closeDialogIf(dialog);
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
        showChat(*code);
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
    // The server ends the account's connection with the session: that is no loss to report.
    m_socket->disconnect();
    hideLostNotice();
    setConnectionLost(false);
    if (m_deps.auth)
        co_await m_deps.auth->logout();
    if (!self)
        co_return;
    // Signed out: the gate's home view is the sign-in screen now; close any page above it.
    app::Navigator::instance()->popToHome();
}

// --- update dialog ---

QCoro::Task<> RoomsScreenController::showUpdateDialog(services::UpdateOffer offer)
{
    if (m_deps.declinedUpdates->contains(offer.serverVersion)) {
        zlog(QStringLiteral("Update ") + offer.serverVersion +
             QStringLiteral(" was declined in this run; not offered again"));
        co_return;
    }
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
    if (m_updateOpen)
        m_deps.declinedUpdates->insert(m_updateOffer.serverVersion);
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
