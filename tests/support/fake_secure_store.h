#pragma once

#include "core/platform/secure_store.h"

#include <QHash>
#include <QString>

#include <optional>

namespace zelto::test {

// An in-memory SecureStore for tests: keeps values in a map, counts the calls, and can be told
// to fail so the error paths of its users can be exercised.
class FakeSecureStore : public platform::SecureStore
{
public:
    FakeSecureStore() = default;
    explicit FakeSecureStore(QHash<QString, QString> values) : m_values(std::move(values)) {}

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    // While set, every operation raises zelto::AppError with this message; none clears it.
    void setFailure(std::optional<QString> message) { m_failure = std::move(message); }

    // Direct access, bypassing failures and counters.
    QHash<QString, QString> values() const { return m_values; }
    std::optional<QString> value(const QString &key) const;
    void setValue(const QString &key, const QString &value) { m_values.insert(key, value); }

    int readCount() const { return m_reads; }
    int writeCount() const { return m_writes; }
    int removeCount() const { return m_removes; }

private:
    void throwIfFailing() const;

    QHash<QString, QString> m_values;
    std::optional<QString> m_failure;
    int m_reads = 0;
    int m_writes = 0;
    int m_removes = 0;
};

} // namespace zelto::test
