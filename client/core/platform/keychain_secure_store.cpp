#include "core/platform/keychain_secure_store.h"

#include "core/app_error.h"

#include <QCoro/QCoroSignal>
#include <qt6keychain/keychain.h>

#include <memory>

namespace zelto::platform {

namespace {

// Starts the job and waits for it; the job is not deleted by QtKeychain so that its result
// can still be read afterwards.
QCoro::Task<> run(QKeychain::Job &job)
{
    job.setAutoDelete(false);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
}

// The error text names the operation and the key, never the value.
[[noreturn]] void fail(const char *operation, const QString &key, const QKeychain::Job &job)
{
    throw AppError(QStringLiteral("Secure store %1 of %2 failed: %3")
                       .arg(QLatin1String(operation), key, job.errorString()));
}

} // namespace

KeychainSecureStore::KeychainSecureStore(QString service) : m_service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key)
{
    QKeychain::ReadPasswordJob job(m_service);
    job.setKey(key);
    co_await run(job);
    if (job.error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job.error() != QKeychain::NoError)
        fail("read", key, job);
    co_return job.textData();
}

QCoro::Task<> KeychainSecureStore::write(QString key, QString value)
{
    QKeychain::WritePasswordJob job(m_service);
    job.setKey(key);
    job.setTextData(value);
    co_await run(job);
    if (job.error() != QKeychain::NoError)
        fail("write", key, job);
}

QCoro::Task<> KeychainSecureStore::remove(QString key)
{
    QKeychain::DeletePasswordJob job(m_service);
    job.setKey(key);
    co_await run(job);
    // Removing what is not there leaves the store as asked.
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
        fail("removal", key, job);
}

} // namespace zelto::platform
