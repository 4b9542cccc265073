#pragma once

#include "core/platform/desktop_notifier.h"

#include <QDBusConnection>
#include <QHash>

#include <functional>

namespace zelto::platform {

// Desktop notices through the freedesktop notification service (org.freedesktop.Notifications
// on the session bus). When the service cannot be reached the notice goes to `fallback`
// (the tray icon's message).
class FreedesktopNotifier : public DesktopNotifier
{
    Q_OBJECT
public:
    using Fallback = std::function<void(const QString &title, const QString &body,
                                        const QString &key)>;

    explicit FreedesktopNotifier(QDBusConnection bus, Fallback fallback = {},
                                 QObject *parent = nullptr);

    void show(const QString &title, const QString &body, const QString &key) override;

signals:
    // The service took the notice of `key` and named it `id`.
    void delivered(const QString &key, uint id);

private slots:
    void onActionInvoked(uint id, const QString &action);
    void onClosed(uint id, uint reason);

private:
    QDBusConnection m_bus;
    Fallback m_fallback;
    QHash<uint, QString> m_keys; // notice id -> key
    QHash<QString, uint> m_ids;  // key -> the id of its notice on screen
};

} // namespace zelto::platform
