#pragma once

#include "http/json_input.h"
#include "messenger/context.h"
#include "messenger/login_throttle.h"
#include "messenger/password_hasher.h"
#include "messenger/session_store.h"
#include "messenger/sign_in_guard.h"

#include <QHostAddress>

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QSet>

namespace zelto::server::messenger {

// Sign-in, registration, sign-out, the caller's own record and profile changes. Answers are
// the `data` objects of the envelope; refusals are thrown as ApiError.
class Accounts
{
public:
    // Without a guard, hashing is not bounded and registration not limited (tools, seeds).
    Accounts(Context &ctx, PasswordHasher &hasher, LoginThrottle &throttle,
             SignInGuard *guard = nullptr);

    // `from` is the caller's address, for the throttle and the guard.
    QCoro::Task<QJsonObject> login(http::JsonInput body, QHostAddress from = {});
    QCoro::Task<QJsonObject> registerAccount(http::JsonInput body, QHostAddress from = {});
    QJsonObject logout(const Session &caller);
    QJsonObject me(const Session &caller);
    // `from`: the caller's address (a wrong current password counts against it).
    QCoro::Task<QJsonObject> updateProfile(Session caller, http::JsonInput body,
                                           QHostAddress from = {});

    // Creates an account directly (the demo seed); returns its id.
    QCoro::Task<qint64> createAccount(QString login, QString nick, QString password);

private:
    QJsonObject userData(qint64 userId);
    // A place in the hashing queue, or the refusal thrown.
    std::optional<SignInGuard::Permit> admit(const QHostAddress &from);
    // Until the permit's hash may start; 503 when its place was given to another caller.
    QCoro::Task<> waitForTurn(const std::optional<SignInGuard::Permit> &permit);

    Context &m_ctx;
    PasswordHasher &m_hasher;
    LoginThrottle &m_throttle;
    SignInGuard *m_guard;
    QSet<QString> m_signingIn;
};

} // namespace zelto::server::messenger
