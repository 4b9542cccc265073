#pragma once

#include "core/models/user.h"

#include <QString>
#include <QVariantMap>

#include <optional>

namespace zelto::providers {

// What AuthState::copyWith changes besides isLoading. A user or error that is not given keeps
// the current one; clearUser and clearError win over a given value.
struct AuthChanges
{
    std::optional<models::User> user = std::nullopt;
    std::optional<QString> error = std::nullopt;
    bool clearUser = false;
    bool clearError = false;
    // The session check's own marks; not carried over: a state has them only when given.
    bool checkingSession = false;
    bool sessionUnconfirmed = false;
};

// Who is signed in, whether an account operation is running, and the last failure's text.
// An immutable value: every change is a new state made by copyWith.
class AuthState
{
    Q_GADGET
    Q_PROPERTY(bool hasUser READ hasUser)
    Q_PROPERTY(QVariantMap user READ userMap)
    Q_PROPERTY(bool isLoading READ isLoading)
    Q_PROPERTY(bool hasError READ hasError)
    Q_PROPERTY(QString error READ errorOrEmpty)
    Q_PROPERTY(bool checkingSession READ checkingSession)
    Q_PROPERTY(bool sessionUnconfirmed READ sessionUnconfirmed)

public:
    AuthState() = default;

    const std::optional<models::User> &user() const { return m_user; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &error() const { return m_error; }

    bool hasUser() const { return m_user.has_value(); }
    // The stored session is being checked with the server (the start-up check or its retry).
    bool checkingSession() const { return m_checkingSession; }
    // A stored session could not be checked because the server was not reached: the token is
    // kept and nobody is signed in until a retry confirms it (or the user signs out).
    bool sessionUnconfirmed() const { return m_sessionUnconfirmed; }
    bool hasError() const { return m_error.has_value(); }
    QString errorOrEmpty() const { return m_error.value_or(QString()); }
    // The user's JSON form for views; empty when nobody is signed in.
    QVariantMap userMap() const { return m_user ? m_user->toJson().toVariantMap() : QVariantMap(); }

    AuthState copyWith(bool isLoading, const AuthChanges &changes = {}) const
    {
        AuthState next;
        next.m_isLoading = isLoading;
        next.m_user = changes.clearUser ? std::nullopt : changes.user ? changes.user : m_user;
        next.m_error = changes.clearError ? std::nullopt : changes.error ? changes.error : m_error;
        next.m_checkingSession = changes.checkingSession;
        next.m_sessionUnconfirmed = changes.sessionUnconfirmed;
        return next;
    }

    friend bool operator==(const AuthState &, const AuthState &) = default;

private:
    std::optional<models::User> m_user;
    bool m_isLoading = false;
    std::optional<QString> m_error;
    bool m_checkingSession = false;
    bool m_sessionUnconfirmed = false;
};

} // namespace zelto::providers
