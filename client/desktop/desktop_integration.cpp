/*
 * Builds the program's desktop presence in the constructor. It creates the tray icon and its menu,
 * picks a notifier, and creates a MessageAlerts fed by three inputs: the rooms list, sign-outs and
 * whether the window is active. The alerts report back in two ways. A new unread total updates the
 * tray icon, its tooltip and the window title, and activating a notice raises the window and opens
 * that room. Fetching the latest message of a room uses an ApiClient owned here.
 */
#include "desktop/desktop_integration.h"

#include "app/app_context.h"
#include "app/navigator.h"
#include "desktop/freedesktop_notifier.h"
#include "desktop/tray_icon.h"
#include "core/api/api_client.h"
#include "core/app_version.h"
#include "core/config/notification_settings.h"
#include "core/services/message_alerts.h"

#include <QDateTime>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QPainter>
#include <QProcessEnvironment>
#include <QQmlApplicationEngine>
#include <QWindow>

namespace zelto::app {

namespace {

// showUnread prefixes this with the unread count, for example "(5) " for five unread.
const QString WindowTitle = QStringLiteral("Zelto");

// The notices of platforms without a notification service: the tray icon's message. A click
// on it opens the room of the last message shown.
class TrayMessageNotifier : public platform::DesktopNotifier
{
public:
    // m_lastKey is empty until the first notice, so a click on a tray message before then emits
    // nothing.
    TrayMessageNotifier(TrayIcon *tray, QObject *parent)
        : platform::DesktopNotifier(parent), m_tray(tray)
    {
        connect(m_tray, &TrayIcon::messageClicked, this, [this] {
            if (!m_lastKey.isEmpty())
                emit activated(m_lastKey);
        });
    }
    void show(const QString &title, const QString &body, const QString &key) override
    {
        // Each notice replaces the remembered key, so a click always opens the room of the most
        // recent tray message.
        m_lastKey = key;
        m_tray->showMessage(title, body);
    }

private:
    TrayIcon *m_tray;
    QString m_lastKey;
};

// The application icon with the unread total drawn in a badge.
QIcon iconWithCount(int total)
{
    const QIcon base = QGuiApplication::windowIcon();
    // A zero or negative total gives the plain icon with no badge.
    if (total <= 0)
        return base;
    QPixmap picture = base.pixmap(64, 64);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // The badge spans 28 to 64 on both axes, so it fills the lower-right corner of the 64 by 64
    // picture.
    const QRectF badge(28, 28, 36, 36);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xE5, 0x48, 0x4D));
    painter.drawEllipse(badge);
    QFont font = painter.font();
    font.setBold(true);
    // For example, 7 is drawn as "7" at 20 px, and 150 is drawn as "99+" at 14 px so the three
    // characters fit the badge.
    font.setPixelSize(total > 99 ? 14 : 20);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter,
                     total > 99 ? QStringLiteral("99+") : QString::number(total));
    // Painting is finished before the pixmap is turned into an icon.
    painter.end();
    return QIcon(picture);
}

} // namespace

DesktopIntegration::DesktopIntegration(AppContext &context, QQmlApplicationEngine &engine,
                                       QObject *parent)
    : QObject(parent), m_context(context), m_engine(engine)
{
    // The tray is created first because both notifier choices below show their notices through it.
    m_tray = new TrayIcon(QGuiApplication::windowIcon(), this);
    m_tray->addAction(QStringLiteral("Открыть"), [this] { raiseWindow(); });
    m_tray->addAction(QStringLiteral("Выйти из аккаунта"), [this] {
        raiseWindow();
        // The navigator may not exist yet; sign-out still proceeds without it.
        if (auto *navigator = Navigator::instance())
            navigator->popToHome();
        // The sign-in gate shows the sign-in screen once the session is gone.
        m_context.providers()->auth()->logout();
    });
    m_tray->addSeparator();
    m_tray->addAction(QStringLiteral("Выход"), [] { QCoreApplication::quit(); });
    m_tray->setToolTip(aboutText());
    connect(m_tray, &TrayIcon::activated, this, &DesktopIntegration::raiseWindow);
    m_tray->show();

    // This fallback drops the key, so, unlike TrayMessageNotifier, a click on such a tray message
    // has no room to open.
    auto trayMessage = [this](const QString &title, const QString &body, const QString &) {
        m_tray->showMessage(title, body);
    };
#ifdef Q_OS_LINUX
    // D-Bus notices are used only on Linux with a connected session bus; everywhere else the tray
    // message notifier is used.
    if (QDBusConnection::sessionBus().isConnected())
        m_notifier = new platform::FreedesktopNotifier(QDBusConnection::sessionBus(),
                                                       trayMessage, this);
#endif
    if (!m_notifier)
        m_notifier = new TrayMessageNotifier(m_tray, this);

    m_api = std::make_unique<api::ApiClient>(context.serverSettings(), context.secureStore());
    // A QPointer lets a fetch that is still running after m_api is destroyed return nullopt
    // instead of touching a freed client.
    QPointer<api::ApiClient> api = m_api.get();
    // The room code is taken by value so it lives in the coroutine frame across the co_await.
    auto latest = [api](QString code) -> QCoro::Task<std::optional<models::Message>> {
        if (!api)
            co_return std::nullopt;
        auto loading = api->getMessages(code);
        const QList<models::Message> messages = co_await loading;
        if (messages.isEmpty())
            co_return std::nullopt;
        // The room's newest message is taken as the list's last element; an empty list gives
        // nullopt.
        co_return messages.constLast();
    };
    services::MessageAlerts::Settings settings;
    // Settings come from the command line, the environment and the default config file; only
    // enabled and showText are passed on.
    const auto configured = NotificationSettings::load(
        QCoreApplication::arguments(), QProcessEnvironment::systemEnvironment(),
        AppConfig::defaultConfigFile());
    settings.enabled = configured.enabled;
    settings.showText = configured.showText;
    m_alerts = new services::MessageAlerts(
        m_notifier, latest, [] { return QDateTime::currentMSecsSinceEpoch(); }, settings, this);
    // The current state is set once here, because the signal below fires only on changes.
    m_alerts->setWindowActive(QGuiApplication::applicationState() == Qt::ApplicationActive);
    connect(qApp, &QGuiApplication::applicationStateChanged, m_alerts,
            [this](Qt::ApplicationState state) {
                m_alerts->setWindowActive(state == Qt::ApplicationActive);
            });

    auto *rooms = context.providers()->rooms();
    connect(rooms, &rooms::RoomsNotifier::stateChanged, m_alerts, [this, rooms] {
        const auto &state = rooms->state();
        // Room lists are passed on only when loading has finished without an error, so a loading
        // or failed state never reaches the alerts.
        if (!state.isLoading() && !state.hasError())
            m_alerts->update(state.rooms());
    });
    auto *auth = context.providers()->auth();
    connect(auth, &providers::AuthNotifier::stateChanged, m_alerts, [this, auth] {
        // A state with no user means sign-out; resetting the alerts clears what they tracked for
        // the previous account.
        if (!auth->state().user())
            m_alerts->reset();
    });
    connect(m_alerts, &services::MessageAlerts::unreadTotalChanged, this,
            &DesktopIntegration::showUnread);
    connect(m_alerts, &services::MessageAlerts::roomActivated, this,
            &DesktopIntegration::openRoom);
}

// The destructor is defined here, where ApiClient is a complete type, as unique_ptr requires for
// destruction.
DesktopIntegration::~DesktopIntegration() = default;

QWindow *DesktopIntegration::window() const
{
    const auto roots = m_engine.rootObjects();
    // Before QML has loaded, or if its first root is not a window, this is null and callers do
    // nothing.
    return roots.isEmpty() ? nullptr : qobject_cast<QWindow *>(roots.first());
}

void DesktopIntegration::raiseWindow()
{
    QWindow *w = window();
    if (!w)
        return;
    // Only the minimized flag is cleared, so a maximized window comes back maximized.
    if (w->windowStates() & Qt::WindowMinimized)
        w->setWindowStates(w->windowStates() & ~Qt::WindowMinimized);
    w->show();
    w->raise();
    w->requestActivate();
}

void DesktopIntegration::showUnread(int total)
{
    m_tray->setIcon(iconWithCount(total));
    // For example, a total of 3 gives aboutText() followed by ": непрочитанных 3".
    m_tray->setToolTip(total > 0
                           ? aboutText() + QStringLiteral(": непрочитанных ") + QString::number(total)
                           : aboutText());
    if (QWindow *w = window())
        w->setTitle(total > 0 ? QStringLiteral("(%1) ").arg(total) + WindowTitle : WindowTitle);
}

void DesktopIntegration::openRoom(const QString &code)
{
    // The window is raised first so the room opens in a visible, active window.
    raiseWindow();
    if (auto *navigator = Navigator::instance())
        navigator->pushAndRemoveUntilFirst(QStringLiteral("/chat"), code);
}

} // namespace zelto::app
