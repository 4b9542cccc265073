// Desktop notices through the freedesktop notification service, against a fake service on a
// private session bus of the test's own (never the desktop's): what Notify receives, a click
// that comes back as the room, replacement of a room's older notice, the fallback when no
// service answers, and a burst of messages to a background window giving one notice per room.

#include "desktop/freedesktop_notifier.h"
#include "core/services/message_alerts.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace zelto;
using platform::FreedesktopNotifier;

namespace {

// Runs FreedesktopNotifier and MessageAlerts against FakeNotificationService. The fake is exported
// at Path under the Service name on a connection called "service", while the code under test talks
// over a second connection called "client" on the same PrivateBus. init builds a fresh bus, both
// connections and the registered fake before every test. cleanup destroys the fake before the bus,
// and the bus's destructor then drops the connections and stops the daemon. Each test drives the
// notifier with show or with alert updates, waits on signal spies, then reads back the calls the
// fake stored in received.
const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");

// One stored Notify call: every argument except the icon and the expire timeout, which Notify
// leaves unnamed and drops.
struct Received
{
    QString appName;
    uint replacesId;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
};

// Stands in for the desktop's notification daemon.
class FakeNotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Notify calls in arrival order, so a test indexes it to check what a given show produced.
    QList<Received> received;
    // Last id handed out. Notify pre-increments it, so the first fresh notice gets 42 and a test
    // can compare the id it got back with this field.
    uint nextId = 41;

public slots:
    // Records the call and answers with an id. A nonzero replacesId comes back unchanged, so a
    // replacement keeps its id; zero yields the next fresh id. Example: a first call with 0
    // returns 42, and a later call with replacesId 42 returns 42 and leaves nextId at 42.
    uint Notify(const QString &appName, uint replacesId, const QString &, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int)
    {
        received.append({appName, replacesId, summary, body, actions, hints});
        return replacesId ? replacesId : ++nextId;
    }
    // The replacement test calls this only as a round trip to the service; its answer is never
    // inspected.
    QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("actions")}; }

signals:
    // The tests emit these directly, and with ExportAllSignals they go out on the bus for the
    // notifier to receive.
    void ActionInvoked(uint id, const QString &actionKey);
    void NotificationClosed(uint id, uint reason);
};

// A dbus-daemon of the test's own with nothing to activate.
class PrivateBus
{
public:
    // Writes a bus configuration into the temporary folder, starts dbus-daemon on it and reads the
    // address the daemon prints as its first output line. Returns false if the file can't be
    // written, the daemon doesn't start or print within five seconds each, or the line is empty.
    // connect is only useful after a true result.
    bool start()
    {
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        // no service folders: nothing on this bus can be started on demand
        file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig>\n"
                   "  <type>session</type>\n"
                   "  <listen>unix:dir=" + QFile::encodeName(m_dir.path()) + "</listen>\n"
                   "  <auth>EXTERNAL</auth>\n"
                   "  <policy context=\"default\">\n"
                   "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                   "    <allow eavesdrop=\"true\"/>\n"
                   "    <allow own=\"*\"/>\n"
                   "  </policy>\n"
                   "</busconfig>\n");
        file.close();
        // --nofork keeps the daemon as this QProcess so the destructor can terminate it, and
        // --print-address=1 sends the address to standard output for readLine.
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(5000) || !m_daemon.waitForReadyRead(5000))
            return false;
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        return !m_address.isEmpty();
    }
    // Each connection is dropped by the name it was opened under before the daemon is stopped.
    // Members are destroyed after this body in reverse order, so the temporary folder holding the
    // socket goes last.
    ~PrivateBus()
    {
        for (const QString &name : std::as_const(m_names))
            QDBusConnection::disconnectFromBus(name);
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }
    // Records the name so the destructor can disconnect it; init opens two connections under
    // distinct names.
    QDBusConnection connect(const QString &name)
    {
        m_names << name;
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QStringList m_names;
};

// Only code, name and unread count are set. The name is a fixed prefix plus the code, which the
// burst test expects to see in each notice body.
models::Room group(const QString &code, qint64 unread)
{
    models::Room room;
    room.code = code;
    room.name = QStringLiteral("Комната ") + code;
    room.unreadCount = unread;
    return room;
}

} // namespace

class TestDesktopNotices : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test, so each test gets its own daemon and an empty received list. A
    // failing QVERIFY here aborts that test.
    void init()
    {
        m_bus = std::make_unique<PrivateBus>();
        QVERIFY(m_bus->start());
        m_serviceBus = m_bus->connect(QStringLiteral("service"));
        m_clientBus = m_bus->connect(QStringLiteral("client"));
        QVERIFY(m_serviceBus.isConnected() && m_clientBus.isConnected());
        m_service = std::make_unique<FakeNotificationService>();
        QVERIFY(m_serviceBus.registerObject(Path, m_service.get(),
                                            QDBusConnection::ExportAllSlots |
                                                QDBusConnection::ExportAllSignals));
        // The notifier addresses this well-known name; the fallback test unregisters it so that no
        // service answers.
        QVERIFY(m_serviceBus.registerService(Service));
    }

    void cleanup()
    {
        // The fake goes first, while its bus connection is still open.
        m_service.reset();
        m_bus.reset();
    }

    void noticeReachesTheServiceAndItsClickComesBack()
    {
        // show is asynchronous: delivered fires once Notify answers and carries the id at argument
        // index 1. That id must equal the fake's nextId because the notice was a fresh one.
        FreedesktopNotifier notifier(m_clientBus);
        QSignalSpy activated(&notifier, &FreedesktopNotifier::activated);
        QSignalSpy delivered(&notifier, &FreedesktopNotifier::delivered);
        notifier.show(QStringLiteral("Новое сообщение"), QStringLiteral("Боб"),
                      QStringLiteral("room-1"));
        QTRY_COMPARE(delivered.count(), 1);
        QCOMPARE(m_service->received.size(), 1);
        const Received &r = m_service->received.at(0);
        QCOMPARE(r.appName, QStringLiteral("Zelto"));
        QCOMPARE(r.summary, QStringLiteral("Новое сообщение"));
        QCOMPARE(r.body, QStringLiteral("Боб"));
        QCOMPARE(r.replacesId, 0u);
        QVERIFY(r.actions.contains(QStringLiteral("default")));
        QCOMPARE(r.hints.value(QStringLiteral("desktop-entry")).toString(),
                 QStringLiteral("zelto"));

        const uint id = delivered.at(0).at(1).toUInt();
        QCOMPARE(id, m_service->nextId);
        // Only the third emission matches both the delivered id and the default action key, so
        // activated fires once, with the key passed to show.
        emit m_service->ActionInvoked(id + 100, QStringLiteral("default")); // not ours
        emit m_service->ActionInvoked(id, QStringLiteral("other"));        // not a click
        emit m_service->ActionInvoked(id, QStringLiteral("default"));
        QTRY_COMPARE(activated.count(), 1);
        QCOMPARE(activated.at(0).at(0).toString(), QStringLiteral("room-1"));
    }

    void newerNoticeOfARoomReplacesItsOlderOne()
    {
        FreedesktopNotifier notifier(m_clientBus);
        QSignalSpy delivered(&notifier, &FreedesktopNotifier::delivered);
        // Keys a, a, b: the second notice for a must carry the first notice's id as replacesId,
        // while b starts a new notice with 0.
        notifier.show(QStringLiteral("t"), QStringLiteral("1"), QStringLiteral("a"));
        QTRY_COMPARE(delivered.count(), 1);
        const uint first = delivered.at(0).at(1).toUInt();
        // These two are sent without waiting, so the notifier must already have recorded room a's
        // id from the first delivery.
        notifier.show(QStringLiteral("t"), QStringLiteral("2"), QStringLiteral("a"));
        notifier.show(QStringLiteral("t"), QStringLiteral("3"), QStringLiteral("b"));
        QTRY_COMPARE(delivered.count(), 3);
        QCOMPARE(m_service->received.size(), 3);
        QCOMPARE(m_service->received.at(1).replacesId, first);
        QCOMPARE(m_service->received.at(2).replacesId, 0u);

        // Once closed, a room's next notice is a new one. The service's answer to a later
        // call arrives after its closing signal, so the notifier has handled that by then.
        emit m_service->NotificationClosed(first, 2);
        QDBusPendingCallWatcher roundTrip(m_clientBus.asyncCall(QDBusMessage::createMethodCall(
            Service, Path, Service, QStringLiteral("GetCapabilities"))));
        QSignalSpy answered(&roundTrip, &QDBusPendingCallWatcher::finished);
        QTRY_COMPARE(answered.count(), 1);
        notifier.show(QStringLiteral("t"), QStringLiteral("4"), QStringLiteral("a"));
        QTRY_COMPARE(delivered.count(), 4);
        QCOMPARE(m_service->received.at(3).replacesId, 0u);
    }

    void withoutTheServiceTheNoticeGoesToTheFallback()
    {
        QVERIFY(m_serviceBus.unregisterService(Service));
        QStringList fallback;
        // With the name unregistered, the callback receives title, body and key in that order, and
        // the fake records nothing.
        FreedesktopNotifier notifier(m_clientBus,
                                     [&](const QString &title, const QString &body,
                                         const QString &key) {
                                         fallback << title << body << key;
                                     });
        notifier.show(QStringLiteral("Новое сообщение"), QStringLiteral("Боб"),
                      QStringLiteral("room-1"));
        QTRY_COMPARE(fallback, (QStringList{"Новое сообщение", "Боб", "room-1"}));
        QVERIFY(m_service->received.isEmpty());
    }

    // The whole path: the rooms reload after each of 50 messages in two rooms while the window
    // is in the background, and the service gets one notice per room.
    void burstToABackgroundWindowGivesOneNoticePerRoom()
    {
        FreedesktopNotifier notifier(m_clientBus);
        QSignalSpy delivered(&notifier, &FreedesktopNotifier::delivered);
        // Fake clock handed to MessageAlerts. Each message advances it by 200, so the 50 updates
        // span 10000 of its units.
        qint64 now = 0;
        services::MessageAlerts alerts(
            &notifier, {}, [&now] { return now; }, services::MessageAlerts::Settings{});
        QSignalSpy shown(&alerts, &services::MessageAlerts::noticeShown);
        // The first update with zero unread sets the baseline. The window goes inactive before any
        // count rises, so only the later rises can lead to notices.
        alerts.update({group("a", 0), group("b", 0)});
        alerts.setWindowActive(false);
        for (int i = 1; i <= 50; ++i) {
            now += 200;
            alerts.update({group("a", i), group("b", i)});
        }
        // Without a newest-message lookup every notice is sent at once: all are out by now.
        QCOMPARE(shown.count(), 2);
        QTRY_COMPARE(delivered.count(), 2);
        QCOMPARE(m_service->received.size(), 2);
        // The order in which the two rooms are delivered is not fixed, so the bodies are sorted
        // before comparing.
        QStringList bodies{m_service->received.at(0).body, m_service->received.at(1).body};
        bodies.sort();
        QCOMPARE(bodies, (QStringList{"«Комната a»", "«Комната b»"}));
        QCOMPARE(alerts.unreadTotal(), 100);
    }

private:
    std::unique_ptr<PrivateBus> m_bus;
    // Both connections start as placeholders built from an empty name until init assigns the real
    // ones.
    QDBusConnection m_serviceBus{QString()};
    QDBusConnection m_clientBus{QString()};
    std::unique_ptr<FakeNotificationService> m_service;
};

// The test needs an event loop for D-Bus replies and signals, but no GUI application.
QTEST_GUILESS_MAIN(TestDesktopNotices)
#include "tst_desktop_notices.moc"
