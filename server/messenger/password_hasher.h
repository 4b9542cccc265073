#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

namespace zelto::server::messenger {

// Argon2id password hashing (libsodium's crypto_pwhash_str). The work runs on the thread pool
// so that a sign-in does not stall every other client on the event loop for the length of a
// hash; nothing else leaves the event-loop thread.
class PasswordHasher
{
public:
    PasswordHasher(unsigned long long opsLimit, size_t memLimit);

    QCoro::Task<QByteArray> hash(QString password) const;
    // False for a wrong password and for a stored value that is not a hash at all.
    QCoro::Task<bool> verify(QByteArray storedHash, QString password) const;
    bool needsRehash(const QByteArray &storedHash) const;
    // A hash of nothing in particular, verified against when a login does not exist, so that
    // an unknown login costs as long as a wrong password.
    const QByteArray &decoyHash() const { return m_decoy; }

private:
    unsigned long long m_opsLimit;
    size_t m_memLimit;
    QByteArray m_decoy;
};

} // namespace zelto::server::messenger
