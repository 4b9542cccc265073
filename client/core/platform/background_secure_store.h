#pragma once

#include "core/platform/secure_store.h"

#include <QThread>

#include <functional>
#include <memory>

namespace zelto::platform {

// Runs another SecureStore on a thread of its own: the store is made there, every operation
// runs there, and its answer (or failure) comes back on the caller's thread. The keyring's
// round trips then go on while the caller's thread is busy: at start-up the stored token is
// read while the first window is still being built.
class BackgroundSecureStore : public SecureStore
{
public:
    using Factory = std::function<std::unique_ptr<SecureStore>()>;

    explicit BackgroundSecureStore(Factory makeStore);
    // Waits for the thread: the store is destroyed there.
    ~BackgroundSecureStore() override;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

private:
    struct Worker;
    std::unique_ptr<Worker> m_worker;
    QThread m_thread;
};

} // namespace zelto::platform
