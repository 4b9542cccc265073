/*
 * Finds the default fingerprint reader through the fprintd manager on the given bus, then answers
 * the availability questions and runs verification against it. defaultDevice is the shared first
 * step. An empty path from it (bus not connected, service not registered, or an error answer)
 * makes every public method answer false. authenticate claims the reader, relays VerifyStatus
 * through a local VerifyWatcher and starts verification of any finger. It then waits for a match,
 * a final non-match or a single-shot timer. Afterwards it stops verification, disconnects the
 * signal and releases the reader, before returning or raising.
 */
#include "core/platform/fprintd_authenticator.h"

#include "core/app_error.h"

#include <QCoro/QCoroDBusPendingReply>
#include <QCoro/QCoroSignal>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QTimer>

namespace zelto::platform {

namespace {

constexpr auto ManagerInterface = "net.reactivated.Fprint.Manager";
constexpr auto DeviceInterface = "net.reactivated.Fprint.Device";

// Relays the device's VerifyStatus signal to a QObject signal a coroutine can wait for.
class VerifyWatcher : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void finished(bool matched);
public slots:
    // A status that is neither a match nor marked done is an intermediate one and is ignored, so
    // the wait goes on.
    void onStatus(const QString &result, bool done)
    {
        if (result == QLatin1String("verify-match"))
            emit finished(true);
        else if (done)
            emit finished(false);
    }
};

} // namespace

FprintdAuthenticator::FprintdAuthenticator(QDBusConnection bus, QString service,
                                           std::chrono::milliseconds verifyTimeout)
    : m_bus(std::move(bus)), m_service(std::move(service)), m_verifyTimeout(verifyTimeout)
{}

QCoro::Task<QString> FprintdAuthenticator::defaultDevice()
{
    // The bus interface can be null on a connection that did not come up, so both are checked
    // before asking whether the service is registered.
    if (!m_bus.isConnected() || !m_bus.interface())
        co_return QString();
    const QDBusReply<bool> present = m_bus.interface()->isServiceRegistered(m_service);
    if (!present.isValid() || !present.value())
        co_return QString();
    QDBusInterface manager(m_service, QString::fromLatin1(ManagerPath),
                           QString::fromLatin1(ManagerInterface), m_bus);
    QDBusPendingReply<QDBusObjectPath> reply =
        manager.asyncCall(QStringLiteral("GetDefaultDevice"));
    co_await reply;
    if (reply.isError())
        co_return QString(); // "no devices" is an error answer of the manager
    co_return reply.value().path();
}

QCoro::Task<bool> FprintdAuthenticator::isDeviceSupported()
{
    const QString device = co_await defaultDevice();
    co_return !device.isEmpty();
}

QCoro::Task<bool> FprintdAuthenticator::canCheckBiometrics()
{
    const QString device = co_await defaultDevice();
    if (device.isEmpty())
        co_return false;
    QDBusInterface reader(m_service, device, QString::fromLatin1(DeviceInterface), m_bus);
    QDBusPendingReply<QStringList> fingers =
        reader.asyncCall(QStringLiteral("ListEnrolledFingers"), QString());
    co_await fingers;
    // An error answer and an empty list both mean there is no finger to check against.
    co_return !fingers.isError() && !fingers.value().isEmpty();
}

QCoro::Task<bool> FprintdAuthenticator::authenticate(QString, BiometricOptions)
{
    const QString device = co_await defaultDevice();
    if (device.isEmpty())
        co_return false;
    QDBusInterface reader(m_service, device, QString::fromLatin1(DeviceInterface), m_bus);
    QDBusPendingReply<> claim = reader.asyncCall(QStringLiteral("Claim"), QString());
    co_await claim;
    // A failed claim is raised before any signal is connected, so there is nothing to undo.
    if (claim.isError())
        throw AppError(claim.error().message());

    // The watcher lives in the coroutine frame, so it must be disconnected from the bus before the
    // coroutine returns.
    VerifyWatcher watcher;
    m_bus.connect(m_service, device, QString::fromLatin1(DeviceInterface),
                  QStringLiteral("VerifyStatus"), &watcher, SLOT(onStatus(QString, bool)));
    bool matched = false;
    QDBusPendingReply<> start = reader.asyncCall(QStringLiteral("VerifyStart"), QStringLiteral("any"));
    co_await start;
    if (!start.isError()) {
        QTimer limit;
        limit.setSingleShot(true);
        // The timeout reports a non-match through the same signal, so the wait below ends either
        // way; the timer is destroyed when this block ends.
        QObject::connect(&limit, &QTimer::timeout, &watcher, [&watcher] {
            emit watcher.finished(false);
        });
        limit.start(m_verifyTimeout);
        const auto result = co_await qCoro(&watcher, &VerifyWatcher::finished);
        matched = result;
        // Verification is stopped only when it was started.
        QDBusPendingReply<> stop = reader.asyncCall(QStringLiteral("VerifyStop"));
        co_await stop;
    }
    m_bus.disconnect(m_service, device, QString::fromLatin1(DeviceInterface),
                     QStringLiteral("VerifyStatus"), &watcher, SLOT(onStatus(QString, bool)));
    QDBusPendingReply<> release = reader.asyncCall(QStringLiteral("Release"));
    co_await release;
    // A failed start is raised only after the signal is disconnected and the reader released, so
    // this error never leaves the reader claimed.
    if (start.isError())
        throw AppError(start.error().message());
    co_return matched;
}

} // namespace zelto::platform

#include "fprintd_authenticator.moc"
