/*
 * Issues, looks up and ends diary sign-in tokens. create draws a random token, stores only its
 * SHA-256 digest with the user, kind and creation time, and returns the plain token once. resolve
 * digests a presented token, checks an in-memory map of digests before the table, and refuses a
 * token of the wrong kind or an expired web token. revoke and revokeAll delete rows and drop the
 * matching map entries. Every timestamp here comes from the injected clock.
 */
#include "diary/diary_sessions.h"

#include "store/database.h"

#include <sodium.h>

namespace zelto::server::diary {

namespace {
constexpr int TokenBytes = 32;
// When the map reaches this size, it is emptied entirely before the next insert.
constexpr int MaxCached = 100'000;

QString kindName(DiarySessions::Kind kind)
{
    return kind == DiarySessions::Kind::Api ? QStringLiteral("api") : QStringLiteral("web");
}
} // namespace

DiarySessions::DiarySessions(store::Database &db, std::function<qint64()> clock,
                             qint64 webLifetimeMs)
    : m_db(db), m_clock(std::move(clock)), m_webLifetimeMs(webLifetimeMs)
{}

QByteArray DiarySessions::digest(const QByteArray &token)
{
    QByteArray out(crypto_hash_sha256_BYTES, Qt::Uninitialized);
    crypto_hash_sha256(reinterpret_cast<unsigned char *>(out.data()),
                       reinterpret_cast<const unsigned char *>(token.constData()),
                       quint64(token.size()));
    return out;
}

QByteArray DiarySessions::randomToken()
{
    QByteArray raw(TokenBytes, Qt::Uninitialized);
    randombytes_buf(raw.data(), size_t(raw.size()));
    // 32 random bytes become 64 hex characters, which is the only length resolve accepts.
    return raw.toHex();
}

QByteArray DiarySessions::create(qint64 userId, Kind kind)
{
    const QByteArray token = randomToken();
    m_db.run(QStringLiteral("INSERT INTO diary_sessions (user_id, kind, token_hash, created_at)"
                            " VALUES (?, ?, ?, ?)"),
             {userId, kindName(kind), digest(token), m_clock()});
    return token;
}

std::optional<qint64> DiarySessions::resolve(const QByteArray &token, Kind kind)
{
    if (token.size() != TokenBytes * 2) {
        return std::nullopt;
    }
    const QByteArray key = digest(token);
    auto it = m_cache.constFind(key);
    Entry entry;
    if (it != m_cache.constEnd()) {
        entry = *it;
    } else {
        QSqlQuery &q = m_db.run(QStringLiteral("SELECT user_id, kind, created_at"
                                               " FROM diary_sessions WHERE token_hash = ?"),
                                {key});
        if (!q.next()) {
            return std::nullopt;
        }
        entry = Entry{q.value(0).toLongLong(),
                      q.value(1).toString() == QLatin1String("api") ? Kind::Api : Kind::Web,
                      q.value(2).toLongLong()};
        q.finish();
        // Another instance sharing the store may revoke it: remembered only when alone.
        if (!m_db.isShared()) {
            if (m_cache.size() >= MaxCached) {
                m_cache.clear();
            }
            m_cache.insert(key, entry);
        }
    }
    if (entry.kind != kind) {
        return std::nullopt;
    }
    // With a lifetime of 1000 ms, a cookie created at 5000 still resolves at 6000, and at 6001 it
    // is deleted and refused. API tokens do not expire here.
    if (kind == Kind::Web && m_clock() - entry.createdAt > m_webLifetimeMs) {
        revoke(token);
        return std::nullopt;
    }
    return entry.userId;
}

void DiarySessions::revoke(const QByteArray &token)
{
    const QByteArray key = digest(token);
    m_db.run(QStringLiteral("DELETE FROM diary_sessions WHERE token_hash = ?"), {key});
    m_cache.remove(key);
}

void DiarySessions::revokeAll(qint64 userId)
{
    m_db.run(QStringLiteral("DELETE FROM diary_sessions WHERE user_id = ?"), {userId});
    // Cached entries of the account must be dropped as well, or its tokens would keep resolving
    // after their rows are gone.
    m_cache.removeIf([userId](const auto &it) { return it.value().userId == userId; });
}

} // namespace zelto::server::diary
