#pragma once

#include "http/json_input.h"
#include "messenger/context.h"
#include "messenger/login_throttle.h"
#include "messenger/password_hasher.h"
#include "messenger/session_store.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QSet>

namespace zelto::server::messenger {

// Sign-in, registration, sign-out, the caller's own record and profile changes. Answers are
// the `data` objects of the envelope; refusals are thrown as ApiError.
class Accounts
{
public:
    Accounts(Context &ctx, PasswordHasher &hasher, LoginThrottle &throttle);

    QCoro::Task<QJsonObject> login(http::JsonInput body);
    QCoro::Task<QJsonObject> registerAccount(http::JsonInput body);
    QJsonObject logout(const Session &caller);
    QJsonObject me(const Session &caller);
    QCoro::Task<QJsonObject> updateProfile(Session caller, http::JsonInput body);

    // Creates an account directly (the demo seed); returns its id.
    QCoro::Task<qint64> createAccount(QString login, QString nick, QString password);

private:
    QJsonObject userData(qint64 userId);

    Context &m_ctx;
    PasswordHasher &m_hasher;
    LoginThrottle &m_throttle;
    QSet<QString> m_signingIn;
};

} // namespace zelto::server::messenger
