/*
 * Reads are answered from a hash when it holds the key, and otherwise from the wrapped store.
 * Before awaiting the store, a read takes a snapshot of the key's change counter, and it caches
 * its answer only if that counter is unchanged afterwards. Writes and removals call forget both
 * before and after their await, so a read that began in between sees a changed counter. A shared
 * flag, cleared by the destructor, keeps coroutines that resume afterwards from touching members.
 */
#include "core/platform/caching_secure_store.h"

namespace zelto::platform {

CachingSecureStore::CachingSecureStore(std::unique_ptr<SecureStore> store)
    : m_store(std::move(store))
{}

CachingSecureStore::~CachingSecureStore()
{
    *m_alive = false;
}

QCoro::Task<std::optional<QString>> CachingSecureStore::read(QString key)
{
    if (const auto known = m_values.constFind(key); known != m_values.cend())
        co_return *known;
    const std::shared_ptr<bool> alive = m_alive;
    // A key that was never changed reads as 0 here, and value() adds no entry for it.
    const quint64 changes = m_changes.value(key);
    auto reading = m_store->read(key);
    std::optional<QString> value = co_await std::move(reading);
    if (*alive && m_changes.value(key) == changes)
        m_values.insert(key, value);
    co_return value;
}

QCoro::Task<> CachingSecureStore::write(QString key, QString value)
{
    forget(key);
    const std::shared_ptr<bool> alive = m_alive;
    auto writing = m_store->write(key, std::move(value));
    co_await std::move(writing);
    // What the store now holds is read from it when next asked.
    if (*alive)
        forget(key);
}

QCoro::Task<> CachingSecureStore::remove(QString key)
{
    forget(key);
    const std::shared_ptr<bool> alive = m_alive;
    auto removing = m_store->remove(key);
    co_await std::move(removing);
    // Forgetting again after the store answered also drops anything a read cached while the
    // removal was under way.
    if (*alive)
        forget(key);
}

void CachingSecureStore::forget(const QString &key)
{
    m_values.remove(key);
    ++m_changes[key];
}

} // namespace zelto::platform
