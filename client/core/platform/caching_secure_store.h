#pragma once

#include "core/platform/secure_store.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace zelto::platform {

// Keeps what a SecureStore answered for the rest of the run, so that the stored token is read
// from the operating system's store once per start and not again for every request (each read
// is a round trip to the keyring). The store stays the truth: a write or a removal forgets the
// key, and the next read asks the store again. A failed read is not kept, and neither is a read
// that a write or removal of its key overtook.
class CachingSecureStore : public SecureStore
{
public:
    explicit CachingSecureStore(std::unique_ptr<SecureStore> store);
    ~CachingSecureStore() override;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    SecureStore *inner() const { return m_store.get(); }

private:
    // Forgets the key and makes reads already under way for it leave no value behind.
    void forget(const QString &key);

    std::unique_ptr<SecureStore> m_store;
    // A key read is cached with its answer, none included (nothing stored).
    QHash<QString, std::optional<QString>> m_values;
    // Bumped by every write and removal of a key.
    QHash<QString, quint64> m_changes;
    // Outlives this store in coroutines that resume after it was destroyed.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zelto::platform
