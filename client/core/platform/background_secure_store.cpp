#include "core/platform/background_secure_store.h"

#include "core/log.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

#include <exception>

namespace zelto::platform {

namespace {

// Told on the caller's thread that an operation ended on the store's thread.
class Completion : public QObject
{
    Q_OBJECT
signals:
    void done();
};

// What an operation ended with: its value or its failure.
template <typename T> struct Outcome
{
    T value{};
    std::exception_ptr failure;
};

template <> struct Outcome<void>
{
    std::exception_ptr failure;
};

} // namespace

// Lives on the store's thread; made and destroyed there.
struct BackgroundSecureStore::Worker : QObject
{
    std::unique_ptr<SecureStore> store;
};

BackgroundSecureStore::BackgroundSecureStore(Factory makeStore)
    : m_worker(std::make_unique<Worker>())
{
    m_thread.setObjectName(QStringLiteral("SecureStore"));
    m_worker->moveToThread(&m_thread);
    m_thread.start();
    QMetaObject::invokeMethod(
        m_worker.get(), [worker = m_worker.get(), makeStore = std::move(makeStore)] {
            worker->store = makeStore();
        });
}

BackgroundSecureStore::~BackgroundSecureStore()
{
    // The store goes on its own thread, after whatever was posted before.
    QMetaObject::invokeMethod(m_worker.get(), [worker = m_worker.get()] { worker->store.reset(); });
    m_thread.quit();
    m_thread.wait();
}

namespace {

// Runs `operation` on the worker's thread and waits, on this thread, for it to end. The
// operation is a coroutine started there; what it ends with is kept in `outcome`.
template <typename T, typename Operation>
QCoro::Task<> runThere(QObject *worker, std::shared_ptr<Outcome<T>> outcome, Operation operation)
{
    Completion completion;
    QPointer<Completion> back(&completion);
    QMetaObject::invokeMethod(worker, [outcome, operation = std::move(operation), back]() mutable {
        // A coroutine of its own on the worker's thread; it tells the caller when it ends.
        [](std::shared_ptr<Outcome<T>> outcome, Operation operation,
           QPointer<Completion> back) -> QCoro::Task<> {
            try {
                if constexpr (std::is_void_v<T>) {
                    auto running = operation();
                    co_await std::move(running);
                } else {
                    auto running = operation();
                    outcome->value = co_await std::move(running);
                }
            } catch (...) {
                outcome->failure = std::current_exception();
            }
            traceStep("secure-store-done");
            QMetaObject::invokeMethod(back, [back] {
                if (back)
                    emit back->done();
            });
        }(outcome, std::move(operation), back);
    });
    co_await qCoro(&completion, &Completion::done);
}

} // namespace

QCoro::Task<std::optional<QString>> BackgroundSecureStore::read(QString key)
{
    auto outcome = std::make_shared<Outcome<std::optional<QString>>>();
    Worker *worker = m_worker.get();
    auto running = runThere(worker, outcome, [worker, key] { return worker->store->read(key); });
    co_await std::move(running);
    if (outcome->failure)
        std::rethrow_exception(outcome->failure);
    co_return outcome->value;
}

QCoro::Task<> BackgroundSecureStore::write(QString key, QString value)
{
    auto outcome = std::make_shared<Outcome<void>>();
    Worker *worker = m_worker.get();
    auto running = runThere(worker, outcome,
                            [worker, key, value] { return worker->store->write(key, value); });
    co_await std::move(running);
    if (outcome->failure)
        std::rethrow_exception(outcome->failure);
}

QCoro::Task<> BackgroundSecureStore::remove(QString key)
{
    auto outcome = std::make_shared<Outcome<void>>();
    Worker *worker = m_worker.get();
    auto running = runThere(worker, outcome, [worker, key] { return worker->store->remove(key); });
    co_await std::move(running);
    if (outcome->failure)
        std::rethrow_exception(outcome->failure);
}

} // namespace zelto::platform

#include "background_secure_store.moc"
