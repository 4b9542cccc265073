#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QVariant>

#include <functional>
#include <optional>

namespace zelto::server::store {
class Database;
}

namespace zelto::server::messenger {

// Who a request speaks for: the account and the session (one sign-in) it came through.
struct Session
{
    qint64 id = 0;
    qint64 userId = 0;
};

// Bearer tokens: 256 random bits handed to the client once, kept only as their SHA-256 in the
// database. Resolved sessions are remembered in memory, because every poll of every client
// resolves one, and forgotten as soon as a session is revoked; not on a store that several
// instances share, where another instance may revoke one.
class SessionStore
{
public:
    SessionStore(store::Database &db, std::function<qint64()> clock);

    // A fresh token for the account, in hex (64 characters).
    QByteArray create(qint64 userId);
    std::optional<Session> resolve(const QByteArray &token);
    // The same without blocking the event loop on a shared store, whose statement runs on the
    // database's read pool; elsewhere it answers at once, as resolve().
    QCoro::Task<std::optional<Session>> resolveAsync(QByteArray token);
    void revoke(qint64 sessionId);
    // Revokes every session of the account but one; returns the revoked ids.
    QList<qint64> revokeOthers(qint64 userId, qint64 keepSessionId);

    // What the store keeps of a token (its SHA-256), and whether a token can be one at all.
    static QByteArray digest(const QByteArray &token);
    static bool isWellFormed(const QByteArray &token);

private:
    static QString lookupSql();
    std::optional<Session> remember(const QByteArray &key, const std::optional<QVariantList> &row);

    store::Database &m_db;
    std::function<qint64()> m_clock;
    QHash<QByteArray, Session> m_cache;
};

} // namespace zelto::server::messenger
