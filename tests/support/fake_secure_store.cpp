/*
 * Implements the in-memory store's coroutine operations. Each operation bumps its own counter
 * before checking the configured failure, so a failing call is still counted, and only then reads
 * or changes the map. value() looks up the map directly and never counts or fails.
 */
#include "support/fake_secure_store.h"

#include "core/app_error.h"

namespace zelto::test {

QCoro::Task<std::optional<QString>> FakeSecureStore::read(QString key)
{
    ++m_reads;
    throwIfFailing();
    co_return value(key);
}

QCoro::Task<> FakeSecureStore::write(QString key, QString value)
{
    ++m_writes;
    throwIfFailing();
    m_values.insert(key, value);
    co_return;
}

QCoro::Task<> FakeSecureStore::remove(QString key)
{
    ++m_removes;
    throwIfFailing();
    m_values.remove(key);
    co_return;
}

std::optional<QString> FakeSecureStore::value(const QString &key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

void FakeSecureStore::throwIfFailing() const
{
    if (m_failure)
        throw AppError(*m_failure);
}

} // namespace zelto::test
