/*
 * Hashes and checks passwords with libsodium's crypto_pwhash_str, running the costly work on Qt's
 * global thread pool and resuming the caller's QCoro task when the pool thread finishes. The
 * constructor raises limits below libsodium's minimums, initialises the library and computes a
 * decoy hash with those same limits, so a check against the decoy costs what a real check costs.
 * hash and verify hand the pool thread std::string copies of their inputs and the limits by value.
 */
#include "messenger/password_hasher.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <sodium.h>

#include <stdexcept>

namespace zelto::server::messenger {

namespace {

QByteArray hashNow(const QByteArray &password, unsigned long long ops, size_t mem)
{
    // crypto_pwhash_STRBYTES bytes hold the whole NUL-terminated encoded hash with its parameters
    // and salt, and QByteArray(out) copies up to that terminator.
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.constData(), size_t(password.size()), ops, mem) != 0) {
        throw std::runtime_error("password hashing ran out of memory");
    }
    return QByteArray(out);
}

} // namespace

// Limits below the library minimums are raised to them, so a zero from configuration still gives a
// usable hash.
PasswordHasher::PasswordHasher(unsigned long long opsLimit, size_t memLimit)
    : m_opsLimit(qMax<unsigned long long>(opsLimit, crypto_pwhash_OPSLIMIT_MIN)),
      m_memLimit(qMax<size_t>(memLimit, crypto_pwhash_MEMLIMIT_MIN))
{
    if (sodium_init() < 0) {
        throw std::runtime_error("libsodium could not be initialised");
    }
    // Sixteen random bytes, hex-encoded to 32 characters, give a password that no caller can
    // supply.
    QByteArray random(16, Qt::Uninitialized);
    randombytes_buf(random.data(), size_t(random.size()));
    m_decoy = hashNow(random.toHex(), m_opsLimit, m_memLimit);
}

// The futures are kept in locals rather than awaited as temporaries: GCC 12 destroys a lambda
// temporary of a co_await expression too early, while the pool thread still holds its copy.
QCoro::Task<QByteArray> PasswordHasher::hash(QString password) const
{
    // toStdString gives the UTF-8 bytes, so the pool thread works on its own copy and never
    // touches the QString.
    QFuture<QByteArray> future = QtConcurrent::run(
        [](const std::string &utf8, unsigned long long ops, size_t mem) {
            return hashNow(QByteArray::fromStdString(utf8), ops, mem);
        },
        password.toStdString(), m_opsLimit, m_memLimit);
    co_return co_await future;
}

QCoro::Task<bool> PasswordHasher::verify(QByteArray storedHash, QString password) const
{
    QFuture<bool> future = QtConcurrent::run(
        [](const std::string &stored, const std::string &utf8) {
            // crypto_pwhash_str_verify reads a NUL-terminated string, so an empty value or one too
            // long for a hash is refused before the call.
            if (stored.empty() || stored.size() >= crypto_pwhash_STRBYTES) {
                return false;
            }
            return crypto_pwhash_str_verify(stored.c_str(), utf8.data(), utf8.size()) == 0;
        },
        storedHash.toStdString(), password.toStdString());
    co_return co_await future;
}

bool PasswordHasher::needsRehash(const QByteArray &storedHash) const
{
    // libsodium answers 1 when the stored parameters differ from the current limits and -1 when
    // the value is not a valid hash, and both count as needing a new hash.
    return crypto_pwhash_str_needs_rehash(storedHash.constData(), m_opsLimit, m_memLimit) != 0;
}

} // namespace zelto::server::messenger
