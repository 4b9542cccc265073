#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

class QQmlApplicationEngine;
class QWindow;

namespace zelto::api {
class ApiClient;
}
namespace zelto::platform {
class DesktopNotifier;
}
namespace zelto::services {
class MessageAlerts;
}

namespace zelto::app {

class AppContext;
class TrayIcon;

// The program's place on the desktop: the tray icon with the unread total and its menu (open,
// sign out, quit), the unread total in the window title, and desktop notices of new messages
// while the window is not active (clicking one opens its room).
class DesktopIntegration : public QObject
{
    Q_OBJECT
public:
    DesktopIntegration(AppContext &context, QQmlApplicationEngine &engine,
                       QObject *parent = nullptr);
    ~DesktopIntegration() override;

    // Brings the main window to the front (also when another start handed over a link).
    void raiseWindow();

private:
    QWindow *window() const;
    void showUnread(int total);
    void openRoom(const QString &code);

    AppContext &m_context;
    QQmlApplicationEngine &m_engine;
    TrayIcon *m_tray = nullptr;
    std::unique_ptr<api::ApiClient> m_api;
    platform::DesktopNotifier *m_notifier = nullptr;
    services::MessageAlerts *m_alerts = nullptr;
};

} // namespace zelto::app
