#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace zelto::platform {

// How a biometric check is asked for.
struct BiometricOptions
{
    bool biometricOnly = true;       // no fallback to the device passcode
    bool useErrorDialogs = false;    // no dialogs of the platform's own
    bool stickyAuth = true;          // the request survives the program going to the background
    bool sensitiveTransaction = true;
};

// The platform's biometric check (a fingerprint reader, Windows Hello). Every call may raise
// zelto::AppError; callers treat an error like a refusal.
class BiometricAuthenticator
{
public:
    virtual ~BiometricAuthenticator() = default;

    virtual QCoro::Task<bool> canCheckBiometrics() = 0;
    virtual QCoro::Task<bool> isDeviceSupported() = 0;
    virtual QCoro::Task<bool> authenticate(QString reason, BiometricOptions options) = 0;
};

// A platform without biometrics: every question is answered with false.
class NoBiometrics : public BiometricAuthenticator
{
public:
    QCoro::Task<bool> canCheckBiometrics() override { co_return false; }
    QCoro::Task<bool> isDeviceSupported() override { co_return false; }
    QCoro::Task<bool> authenticate(QString, BiometricOptions) override { co_return false; }
};

} // namespace zelto::platform
