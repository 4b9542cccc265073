#pragma once

#include "core/api/server_settings.h"
#include "core/providers/auth_state.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>
#include <optional>

namespace zelto::platform {
class SecureStore;
}
namespace zelto::api {
class ApiClient;
}

namespace zelto::providers {

// Holds who is signed in: restores the session from the stored token when created, and signs
// in, registers, signs out and changes the profile, publishing a new AuthState for each step.
// Operations report success as a boolean and never raise.
class AuthNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(zelto::providers::AuthState state READ state NOTIFY stateChanged)

public:
    // Starts the session check at once, so the first state seen after creation is loading.
    AuthNotifier(api::ServerSettings settings, platform::SecureStore *store,
                 QObject *parent = nullptr);
    ~AuthNotifier() override;

    const AuthState &state() const { return m_state; }

    // Checks the stored session again after it could not be confirmed (the server was not
    // reached); does nothing otherwise.
    Q_INVOKABLE void retrySession();
    // Starts logout() for a view that does not wait for it.
    Q_INVOKABLE void signOut() { logout(); }

    QCoro::Task<bool> login(QString login, QString password);
    QCoro::Task<bool> registerAccount(QString login, QString nick, QString password);
    QCoro::Task<> logout();
    QCoro::Task<bool> updateProfile(std::optional<QString> login = std::nullopt,
                                    std::optional<QString> nick = std::nullopt,
                                    std::optional<QString> password = std::nullopt,
                                    std::optional<QString> currentPassword = std::nullopt);
    QCoro::Task<bool> uploadAvatar(QString filePath);

signals:
    void stateChanged();
    // The session check found a stored token and now asks the server about it: what the
    // signed-in screen needs can be fetched alongside, the answer usually being yes.
    void storedSessionFound();

private:
    QCoro::Task<> checkAuth();
    void publish(AuthState next);

    api::ServerSettings m_settings;
    std::unique_ptr<api::ApiClient> m_api;
    AuthState m_state;
};

} // namespace zelto::providers
