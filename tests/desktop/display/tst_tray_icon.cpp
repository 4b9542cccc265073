// The tray icon on Linux, without widgets: on a desktop with a StatusNotifierItem host (played
// here by a watcher of the test's own on the session bus) it registers its item, which shows
// the tool tip, reports a click on the icon and carries the menu, whose entries run their own
// actions; with --without-host there is no icon and nothing fails. The platform looks for a host
// once per process, hence one run per case. Needs the xcb platform (its theme makes the icon)
// and a session bus.
#include "desktop/tray_icon.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPixmap>
#include <QTest>
#include <QMutex>
#include <QThread>

#include <cstdio>

#include <functional>
#include <memory>

using zelto::app::TrayIcon;

namespace {

// The desktop's side: org.kde.StatusNotifierWatcher with a host registered. It lives in a thread
// of its own, so the icon's blocking calls to it are answered while the test's thread waits.
class FakeWatcher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
public:
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const
    {
        QMutexLocker lock(&m_mutex);
        return m_items;
    }

public slots:
    void RegisterStatusNotifierItem(const QString &service)
    {
        QMutexLocker lock(&m_mutex);
        m_items.append(service);
    }
    void RegisterStatusNotifierHost(const QString &) {}

signals:
    void StatusNotifierItemRegistered(const QString &service);
    void StatusNotifierHostRegistered();

private:
    mutable QMutex m_mutex;
    QStringList m_items;
};

// A call to the item (in this process, answered on this thread): waited for without blocking.
QDBusMessage call(const QDBusMessage &message)
{
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(message);
    QDBusPendingCallWatcher watcher(pending);
    QTest::qWaitFor([&] { return watcher.isFinished(); }, 5000);
    return pending.reply();
}

QVariant itemProperty(const QString &service, const QString &name)
{
    auto message = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                                  QStringLiteral("org.freedesktop.DBus.Properties"),
                                                  QStringLiteral("Get"));
    message << QStringLiteral("org.kde.StatusNotifierItem") << name;
    const QDBusMessage reply = call(message);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

// The menu's labels and their ids, read from its com.canonical.dbusmenu layout.
QMap<QString, int> menuEntries(const QString &service, const QString &path)
{
    auto message = QDBusMessage::createMethodCall(service, path,
                                                  QStringLiteral("com.canonical.dbusmenu"),
                                                  QStringLiteral("GetLayout"));
    message << 0 << -1 << QStringList{QStringLiteral("label")};
    const QDBusMessage reply = call(message);
    QMap<QString, int> entries;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
        return entries;
    std::function<void(const QDBusArgument &)> walk = [&](const QDBusArgument &node) {
        int id = 0;
        QVariantMap properties;
        node.beginStructure();
        node >> id >> properties;
        node.beginArray();
        while (!node.atEnd()) {
            QDBusVariant child;
            node >> child;
            walk(child.variant().value<QDBusArgument>());
        }
        node.endArray();
        node.endStructure();
        const QString label = properties.value(QStringLiteral("label")).toString();
        if (!label.isEmpty())
            entries.insert(label, id);
    };
    walk(reply.arguments().at(1).value<QDBusArgument>());
    return entries;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (!QDBusConnection::sessionBus().isConnected()) {
        std::fprintf(stderr, "tst_tray_icon: no session bus\n");
        return 1;
    }
    const bool withoutHost = app.arguments().contains(QStringLiteral("--without-host"));
    QThread watcherThread;
    // deleted in its own thread once that ends
    auto *watcher = new FakeWatcher;
    QObject::connect(&watcherThread, &QThread::finished, watcher, &QObject::deleteLater);
    if (!withoutHost) {
        // a connection of its own, as a desktop's watcher has: the icon's calls to it go out
        // over the bus and are answered by the watcher's thread
        QDBusConnection bus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("watcher"));
        if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), watcher,
                                QDBusConnection::ExportAllSlots |
                                    QDBusConnection::ExportAllProperties |
                                    QDBusConnection::ExportAllSignals) ||
            !bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"))) {
            std::fprintf(stderr, "tst_tray_icon: the watcher could not be registered\n");
            return 1;
        }
        // registered first, so that what the bus made for it moves along
        watcher->moveToThread(&watcherThread);
        watcherThread.start();
    }
    int failed = 0;
    {
        QPixmap picture(32, 32);
        picture.fill(Qt::yellow);
        TrayIcon tray{QIcon(picture)};
        int opened = 0;
        int signedOut = 0;
        int clicks = 0;
        QObject::connect(&tray, &TrayIcon::activated, [&clicks] { ++clicks; });
        tray.addAction(QStringLiteral("Открыть"), [&opened] { ++opened; });
        tray.addSeparator();
        tray.addAction(QStringLiteral("Выйти из аккаунта"), [&signedOut] { ++signedOut; });
        tray.setToolTip(QStringLiteral("Zelto 1.0"));
        tray.show();
        auto check = [&failed](bool ok, const char *what) {
            std::fprintf(stderr, "%s: %s\n", ok ? "PASS" : "FAIL", what);
            if (!ok)
                ++failed;
        };
        if (withoutHost) {
            check(!tray.isShown(), "without a host there is no icon");
            tray.showMessage(QStringLiteral("Заголовок"), QStringLiteral("Текст"));
            check(opened == 0 && clicks == 0, "and nothing runs");
        } else {
            check(tray.isShown(), "the icon is shown");
            QTest::qWaitFor([&] { return !watcher->items().isEmpty(); }, 5000);
            const QStringList items = watcher->items();
            check(items.size() == 1, "its item registers with the watcher once");
            const QString service = items.value(0);
            check(!service.isEmpty(), "under a name of its own on the bus");
            check(itemProperty(service, QStringLiteral("Status")).toString() ==
                      QStringLiteral("Active"),
                  "the item is active");
            const QDBusArgument tip =
                itemProperty(service, QStringLiteral("ToolTip")).value<QDBusArgument>();
            QString iconName, title, text;
            tip.beginStructure();
            tip >> iconName;
            tip.beginArray(); // the tool tip's pictures
            while (!tip.atEnd()) {
                tip.beginStructure();
                int w = 0, h = 0;
                QByteArray bytes;
                tip >> w >> h >> bytes;
                tip.endStructure();
            }
            tip.endArray();
            tip >> title >> text;
            tip.endStructure();
            check(title == QStringLiteral("Zelto 1.0") || text == QStringLiteral("Zelto 1.0"),
                  "the tool tip names the program");

            // a click on the icon
            auto activate = QDBusMessage::createMethodCall(
                service, QStringLiteral("/StatusNotifierItem"),
                QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
            activate << 0 << 0;
            call(activate);
            QTest::qWaitFor([&] { return clicks > 0; }, 5000);
            check(clicks == 1, "a click on the icon activates it");

            // the menu
            const QString menuPath =
                itemProperty(service, QStringLiteral("Menu")).value<QDBusObjectPath>().path();
            check(!menuPath.isEmpty(), "the item carries a menu");
            const QMap<QString, int> entries = menuEntries(service, menuPath);
            check(entries.contains(QStringLiteral("Открыть")) &&
                      entries.contains(QStringLiteral("Выйти из аккаунта")),
                  "the menu lists its entries");
            auto event = QDBusMessage::createMethodCall(service, menuPath,
                                                        QStringLiteral("com.canonical.dbusmenu"),
                                                        QStringLiteral("Event"));
            event << entries.value(QStringLiteral("Выйти из аккаунта"))
                  << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u;
            call(event);
            QTest::qWaitFor([&] { return signedOut > 0; }, 5000);
            check(signedOut == 1 && opened == 0, "a menu entry runs its own action");
        }
    }
    if (withoutHost) {
        delete watcher;
    } else {
        QDBusConnection bus(QStringLiteral("watcher"));
        bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
        watcherThread.quit();
        watcherThread.wait();
    }
    std::fprintf(stderr, "%s\n", failed == 0 ? "all passed" : "FAILED");
    return failed == 0 ? 0 : 1;
}

#include "tst_tray_icon.moc"
