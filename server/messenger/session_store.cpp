#include "messenger/session_store.h"

#include "store/database.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <memory>

namespace zelto::server::messenger {

namespace {
constexpr int TokenBytes = 32;
constexpr int MaxCachedSessions = 100'000;
} // namespace

SessionStore::SessionStore(store::Database &db, std::function<qint64()> clock)
    : m_db(db), m_clock(std::move(clock))
{}

QByteArray SessionStore::digest(const QByteArray &token)
{
    // Every request hashes its token. OpenSSL's SHA-256 uses the processor's SHA instructions
    // where there are any (a quarter of the time of a portable one); the algorithm is fetched
    // once and the context kept, which a one-shot call would do each time again.
    struct Hasher
    {
        std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md{EVP_MD_fetch(nullptr, "SHA256", nullptr),
                                                           &EVP_MD_free};
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context{EVP_MD_CTX_new(),
                                                                        &EVP_MD_CTX_free};
    };
    static thread_local Hasher hasher;
    QByteArray out(crypto_hash_sha256_BYTES, Qt::Uninitialized);
    unsigned int size = 0;
    if (hasher.md && hasher.context &&
        EVP_DigestInit_ex(hasher.context.get(), hasher.md.get(), nullptr) == 1 &&
        EVP_DigestUpdate(hasher.context.get(), token.constData(), size_t(token.size())) == 1 &&
        EVP_DigestFinal_ex(hasher.context.get(), reinterpret_cast<unsigned char *>(out.data()),
                           &size) == 1 &&
        size == crypto_hash_sha256_BYTES) {
        return out;
    }
    crypto_hash_sha256(reinterpret_cast<unsigned char *>(out.data()),
                       reinterpret_cast<const unsigned char *>(token.constData()),
                       quint64(token.size()));
    return out;
}

bool SessionStore::isWellFormed(const QByteArray &token)
{
    return token.size() == TokenBytes * 2;
}

QByteArray SessionStore::create(qint64 userId)
{
    QByteArray raw(TokenBytes, Qt::Uninitialized);
    randombytes_buf(raw.data(), size_t(raw.size()));
    const QByteArray token = raw.toHex();
    m_db.run(QStringLiteral("INSERT INTO sessions (user_id, token_hash, created_at)"
                            " VALUES (?, ?, ?)"),
             {userId, digest(token), m_clock()});
    return token;
}

std::optional<Session> SessionStore::resolve(const QByteArray &token)
{
    if (!isWellFormed(token)) {
        return std::nullopt;
    }
    const QByteArray key = digest(token);
    const auto cached = m_cache.constFind(key);
    if (cached != m_cache.constEnd()) {
        return *cached;
    }
    return remember(key, m_db.row(lookupSql(), {key}));
}

QCoro::Task<std::optional<Session>> SessionStore::resolveAsync(QByteArray token)
{
    if (!m_db.isShared()) {
        co_return resolve(token);
    }
    if (!isWellFormed(token)) {
        co_return std::nullopt;
    }
    const QByteArray key = digest(token);
    // On the read pool, beside the main connection. A sign-out deletes the session there and
    // commits before it is answered; a request that comes after starts its statement later
    // and, under READ COMMITTED, sees the session gone.
    QCoro::Task<std::optional<QVariantList>> lookup = m_db.rowAsync(lookupSql(), {key});
    const std::optional<QVariantList> row = co_await lookup;
    co_return remember(key, row);
}

QString SessionStore::lookupSql()
{
    return QStringLiteral("SELECT id, user_id FROM sessions WHERE token_hash = ?");
}

std::optional<Session> SessionStore::remember(const QByteArray &key,
                                              const std::optional<QVariantList> &row)
{
    if (!row) {
        return std::nullopt;
    }
    const Session session{row->at(0).toLongLong(), row->at(1).toLongLong()};
    // A store shared by several instances may lose the session through another one (sign-out,
    // a new password): only the store itself knows, so nothing is remembered then.
    if (!m_db.isShared()) {
        if (m_cache.size() >= MaxCachedSessions) {
            m_cache.clear();
        }
        m_cache.insert(key, session);
    }
    return session;
}

void SessionStore::revoke(qint64 sessionId)
{
    m_db.run(QStringLiteral("DELETE FROM sessions WHERE id = ?"), {sessionId});
    m_cache.removeIf([sessionId](const auto &it) { return it.value().id == sessionId; });
}

QList<qint64> SessionStore::revokeOthers(qint64 userId, qint64 keepSessionId)
{
    QList<qint64> ids;
    QSqlQuery &q = m_db.run(QStringLiteral("SELECT id FROM sessions WHERE user_id = ? AND id <> ?"),
                            {userId, keepSessionId});
    while (q.next()) {
        ids.append(q.value(0).toLongLong());
    }
    q.finish();
    m_db.run(QStringLiteral("DELETE FROM sessions WHERE user_id = ? AND id <> ?"),
             {userId, keepSessionId});
    m_cache.removeIf([&](const auto &it) {
        return it.value().userId == userId && it.value().id != keepSessionId;
    });
    return ids;
}

} // namespace zelto::server::messenger
