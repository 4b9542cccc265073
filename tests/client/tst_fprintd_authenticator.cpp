// The fingerprint check through fprintd over D-Bus, against a small fake of the service on a
// private session bus: a reader with fingers that matches, one that refuses, errors, and no
// service at all.
#include "core/platform/fprintd_authenticator.h"

#include <QCoro/QCoroTask>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QTest>
#include <QTimer>

using namespace zelto;
using namespace zelto::platform;
using namespace std::chrono_literals;

namespace {

// The authenticator is given this test name instead of the real service name, so calls reach the
// fakes registered below.
const QString ServiceName = QStringLiteral("org.zelto.test.Fprint");
// The manager fake returns this path, and the device fake is registered at it, so the client's
// follow-up calls find the device.
const QString DevicePath = QStringLiteral("/net/reactivated/Fprint/Device/0");

// How the fake reader behaves.
struct Behaviour
{
    bool hasDevice = true;
    QStringList fingers{QStringLiteral("right-index-finger")};
    QString verifyResult = QStringLiteral("verify-match"); // "" sends nothing
    bool claimFails = false;
    // Every Claim and Release bumps these counters, which lets a test check that each claim is
    // paired with a release.
    int claims = 0;
    int releases = 0;
};

// GetDefaultDevice answers with the device path, or with a NoSuchDevice error when hasDevice is
// false. QDBusContext supplies sendErrorReply, and once an error reply is sent the empty return
// value is not delivered.
class FakeManager : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.reactivated.Fprint.Manager")
public:
    explicit FakeManager(Behaviour *b) : m_b(b) {}
public slots:
    QDBusObjectPath GetDefaultDevice()
    {
        if (!m_b->hasDevice) {
            sendErrorReply(QStringLiteral("net.reactivated.Fprint.Error.NoSuchDevice"),
                           QStringLiteral("No devices available"));
            return {};
        }
        return QDBusObjectPath(DevicePath);
    }
private:
    Behaviour *m_b;
};

// The device fake lists fingers, counts claims and releases, and emits VerifyStatus with the
// configured result after VerifyStart.
class FakeDevice : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.reactivated.Fprint.Device")
public:
    explicit FakeDevice(Behaviour *b) : m_b(b) {}
signals:
    void VerifyStatus(const QString &result, bool done);
public slots:
    QStringList ListEnrolledFingers(const QString &) { return m_b->fingers; }
    void Claim(const QString &)
    {
        ++m_b->claims;
        // The claim is counted even when it is then refused with AlreadyInUse.
        if (m_b->claimFails)
            sendErrorReply(QStringLiteral("net.reactivated.Fprint.Error.AlreadyInUse"),
                           QStringLiteral("Device was already claimed"));
    }
    void Release() { ++m_b->releases; }
    void VerifyStart(const QString &)
    {
        // With an empty result no signal is ever sent. The authenticator must then end the check
        // by its own time limit.
        if (m_b->verifyResult.isEmpty())
            return;
        const QString result = m_b->verifyResult;
        // A short timer sends the status after VerifyStart has returned, so the method reply
        // reaches the client before the signal. Passing true for done tells the client that
        // verification is over.
        QTimer::singleShot(5, this, [this, result] { emit VerifyStatus(result, true); });
    }
    void VerifyStop() {}
private:
    Behaviour *m_b;
};

// Drives a coroutine from a synchronous test. A wrapper coroutine awaits the task and stores
// either its value or an exception flag. Both live in shared_ptrs because the wrapper can outlive
// this frame if the wait runs out. qWaitFor spins the event loop for up to 5000 ms, and nullopt
// means the task threw or did not finish.
template <typename T> std::optional<T> runTask(QCoro::Task<T> task)
{
    auto out = std::make_shared<std::optional<T>>();
    auto error = std::make_shared<bool>(false);
    auto drive = [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> o,
                    std::shared_ptr<bool> e) -> QCoro::Task<> {
        try {
            *o = co_await std::move(t);
        } catch (...) {
            *e = true;
        }
    };
    // The wrapper's Task is not kept. Calling it starts the work, and the wait below drives it to
    // the end.
    drive(std::move(task), out, error);
    (void)QTest::qWaitFor([&] { return out->has_value() || *error; }, 5000);
    return *out;
}

} // namespace

class TestFprintdAuthenticator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void answers_data();
    void answers();
    void claimFailureIsAnError();
    void absentService();

private:
    Behaviour m_behaviour;
    FakeManager *m_manager = nullptr;
    FakeDevice *m_device = nullptr;
};

// Exports the manager's slots at its path, and the device's slots and signals at DevicePath;
// signals are needed so that VerifyStatus reaches the client. It then takes the test service name.
// With no session bus, the whole test case is skipped.
void TestFprintdAuthenticator::initTestCase()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        QSKIP("no D-Bus session bus (run the tests inside dbus-run-session, as scripts/test.sh does)");
    m_manager = new FakeManager(&m_behaviour);
    m_device = new FakeDevice(&m_behaviour);
    QVERIFY(bus.registerObject(QStringLiteral("/net/reactivated/Fprint/Manager"), m_manager,
                               QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerObject(DevicePath, m_device,
                               QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    QVERIFY(bus.registerService(ServiceName));
}

void TestFprintdAuthenticator::cleanupTestCase()
{
    // Gives up the service name before the fakes are deleted.
    QDBusConnection::sessionBus().unregisterService(ServiceName);
    delete m_manager;
    delete m_device;
}

void TestFprintdAuthenticator::init()
{
    // Restores the default reader before every test function and data row, so settings and
    // counters from one row never reach the next.
    m_behaviour = Behaviour{};
}

void TestFprintdAuthenticator::answers_data()
{
    QTest::addColumn<bool>("hasDevice");
    QTest::addColumn<QStringList>("fingers");
    QTest::addColumn<QString>("verifyResult");
    QTest::addColumn<bool>("available");
    QTest::addColumn<bool>("supported");
    QTest::addColumn<bool>("accepted");

    const QStringList finger{"right-index-finger"};
    QTest::newRow("finger matches") << true << finger << "verify-match" << true << true << true;
    QTest::newRow("finger refused") << true << finger << "verify-no-match" << true << true << false;
    QTest::newRow("reader disconnected") << true << finger << "verify-disconnected" << true << true
                                         << false;
    // With no enrolled fingers, the check is reported as unavailable, yet the reader is supported
    // and still accepts the finger.
    QTest::newRow("no enrolled fingers") << true << QStringList() << "verify-match" << false
                                         << true << true;
    QTest::newRow("no reader") << false << finger << "verify-match" << false << false << false;
    // An empty result means the reader never answers. The authenticator, built with 200 ms, must
    // give up and return false well before runTask's 5-second wait ends.
    QTest::newRow("no answer in time") << true << finger << "" << true << true << false;
}

void TestFprintdAuthenticator::answers()
{
    QFETCH(bool, hasDevice);
    QFETCH(QStringList, fingers);
    QFETCH(QString, verifyResult);
    m_behaviour.hasDevice = hasDevice;
    m_behaviour.fingers = fingers;
    m_behaviour.verifyResult = verifyResult;

    FprintdAuthenticator biometrics(QDBusConnection::sessionBus(), ServiceName, 200ms);
    // A raised error or an unfinished task becomes true here, so a row that expects false fails
    // unless the call truly returned false.
    QTEST(runTask(biometrics.canCheckBiometrics()).value_or(true), "available");
    QTEST(runTask(biometrics.isDeviceSupported()).value_or(true), "supported");
    QTEST(runTask(biometrics.authenticate("why", {})).value_or(true), "accepted");
    // A claimed reader is always released again.
    QCOMPARE(m_behaviour.releases, m_behaviour.claims);
}

void TestFprintdAuthenticator::claimFailureIsAnError()
{
    m_behaviour.claimFails = true;
    FprintdAuthenticator biometrics(QDBusConnection::sessionBus(), ServiceName, 200ms);
    // Without a value, the task threw (or did not finish), so a refused claim must not be reported
    // as a plain false.
    QVERIFY(!runTask(biometrics.authenticate("why", {})).has_value()); // raised
}

void TestFprintdAuthenticator::absentService()
{
    // No one owns this name. Each of the three calls must come back false rather than throw or
    // hang.
    FprintdAuthenticator biometrics(QDBusConnection::sessionBus(),
                                    QStringLiteral("org.zelto.test.Nobody"), 200ms);
    QCOMPARE(runTask(biometrics.canCheckBiometrics()), std::optional<bool>(false));
    QCOMPARE(runTask(biometrics.isDeviceSupported()), std::optional<bool>(false));
    QCOMPARE(runTask(biometrics.authenticate("why", {})), std::optional<bool>(false));
}

QTEST_GUILESS_MAIN(TestFprintdAuthenticator)
#include "tst_fprintd_authenticator.moc"
