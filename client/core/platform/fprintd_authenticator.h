#pragma once

#include "core/platform/biometric_authenticator.h"

#include <QDBusConnection>
#include <QString>

#include <chrono>

namespace zelto::platform {

// Biometrics on Linux through the fprintd system service over D-Bus: a reader with enrolled
// fingers counts as available; a check claims the reader, verifies any finger and releases it.
// Without fprintd (or without a reader) every answer is false.
class FprintdAuthenticator : public BiometricAuthenticator
{
public:
    static constexpr auto Service = "net.reactivated.Fprint";
    static constexpr auto ManagerPath = "/net/reactivated/Fprint/Manager";

    // `bus` is the system bus in the program; tests pass a session bus with a fake service.
    explicit FprintdAuthenticator(QDBusConnection bus = QDBusConnection::systemBus(),
                                  QString service = QString::fromLatin1(Service),
                                  std::chrono::milliseconds verifyTimeout = std::chrono::seconds(30));

    QCoro::Task<bool> canCheckBiometrics() override;
    QCoro::Task<bool> isDeviceSupported() override;
    QCoro::Task<bool> authenticate(QString reason, BiometricOptions options) override;

private:
    // The object path of the default reader, or "" when there is none.
    QCoro::Task<QString> defaultDevice();

    QDBusConnection m_bus;
    QString m_service;
    std::chrono::milliseconds m_verifyTimeout;
};

} // namespace zelto::platform
