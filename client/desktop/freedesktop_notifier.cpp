/*
 * Shows desktop notices through the D-Bus Notify call and tracks each notice's id against its key
 * in both directions. A new notice for a key passes the id of that key's notice on screen, so it
 * replaces that notice instead of adding another. The service's ActionInvoked signal maps an id
 * back to its key for activated, and its NotificationClosed signal drops the id from the tables. A
 * failed call hands the notice to the fallback.
 */
#include "desktop/freedesktop_notifier.h"

#include "core/log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>

namespace zelto::platform {

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");

} // namespace

FreedesktopNotifier::FreedesktopNotifier(QDBusConnection bus, Fallback fallback, QObject *parent)
    : DesktopNotifier(parent), m_bus(std::move(bus)), m_fallback(std::move(fallback))
{
    // QDBusConnection::connect takes string-based slots; their signatures must match the signals'
    // (uint, string) and (uint, uint) arguments.
    m_bus.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint,QString)));
    m_bus.connect(Service, Path, Interface, QStringLiteral("NotificationClosed"), this,
                  SLOT(onClosed(uint,uint)));
}

void FreedesktopNotifier::show(const QString &title, const QString &body, const QString &key)
{
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface,
                                                       QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("zelto"));
    hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
    // "default" is the click on the notice itself.
    const QStringList actions{QStringLiteral("default"), QStringLiteral("Открыть")};
    // Notify takes app name, replaces_id, icon, summary, body, actions, hints and timeout in that
    // order. replaces_id 0 asks for a new notice, and a timeout of -1 leaves the duration to the
    // server.
    call << QStringLiteral("Zelto") << m_ids.value(key, 0u) << QStringLiteral("zelto") << title
         << body << actions << hints << qint32(-1);

    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, title, body, key](QDBusPendingCallWatcher *finished) {
                // The watcher is the sender of this signal, so it is deleted later rather than at
                // once.
                finished->deleteLater();
                const QDBusPendingReply<uint> reply = *finished;
                if (reply.isError()) {
                    zlog(QStringLiteral("⚠️ Notification service unavailable (%1): tray message")
                             .arg(reply.error().name()));
                    if (m_fallback)
                        m_fallback(title, body, key);
                    return;
                }
                const uint id = reply.value();
                m_keys.insert(id, key);
                m_ids.insert(key, id);
                emit delivered(key, id);
            });
}

void FreedesktopNotifier::onActionInvoked(uint id, const QString &action)
{
    const auto key = m_keys.constFind(id);
    // Ids this object did not deliver, and actions other than the click on the notice, are
    // ignored.
    if (key == m_keys.constEnd() || action != QLatin1String("default"))
        return;
    emit activated(*key);
}

void FreedesktopNotifier::onClosed(uint id, uint)
{
    const QString key = m_keys.take(id);
    // The key is unmapped only if it still points at this id, so closing an older notice keeps a
    // newer notice of the same key reachable.
    if (!key.isEmpty() && m_ids.value(key) == id)
        m_ids.remove(key);
}

} // namespace zelto::platform
