#pragma once

#include <QByteArray>
#include <QHash>

#include <functional>
#include <optional>

namespace zelto::server::store {
class Database;
}

namespace zelto::server::diary {

// Diary sign-ins: bearer tokens of the diary API and cookies of the web diary. Each is 256
// random bits handed out once and kept only as its SHA-256. Resolved tokens are remembered in
// memory and forgotten when revoked; a web cookie ends after its lifetime.
class DiarySessions
{
public:
    enum class Kind { Api, Web };

    DiarySessions(store::Database &db, std::function<qint64()> clock, qint64 webLifetimeMs);

    // A fresh token (64 hex digits).
    QByteArray create(qint64 userId, Kind kind);
    // The account the token speaks for.
    std::optional<qint64> resolve(const QByteArray &token, Kind kind);
    void revoke(const QByteArray &token);
    // Every sign-in of the account ends (a new password, a deleted account).
    void revokeAll(qint64 userId);

    static QByteArray digest(const QByteArray &token);
    static QByteArray randomToken();

private:
    struct Entry
    {
        qint64 userId = 0;
        Kind kind = Kind::Api;
        qint64 createdAt = 0;
    };

    store::Database &m_db;
    std::function<qint64()> m_clock;
    qint64 m_webLifetimeMs;
    QHash<QByteArray, Entry> m_cache;
};

} // namespace zelto::server::diary
