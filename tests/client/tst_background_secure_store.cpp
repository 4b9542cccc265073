// The secure store run on a thread of its own: operations run there, their answers and failures
// come back on the caller's thread, and a store that needs its thread's event loop (as the
// keyring's client does) gets on while the caller's thread is busy.

#include "core/app_error.h"
#include "core/platform/background_secure_store.h"
#include "support/task_result.h"

#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QHash>
#include <QMutex>
#include <QTest>
#include <QThread>

#include <atomic>

using zelto::platform::BackgroundSecureStore;
using zelto::platform::SecureStore;
using zelto::test::runTask;

namespace {

// What the store saw, shared with the test: the threads it was made on, ran on and went on.
struct Seen
{
    QMutex mutex;
    QThread *madeOn = nullptr;
    QThread *destroyedOn = nullptr;
    QList<QThread *> ranOn;
    std::atomic_int finished = 0;
};

// A store that answers only after a turn of its own thread's event loop, like a D-Bus client.
class LoopStore : public SecureStore
{
public:
    explicit LoopStore(std::shared_ptr<Seen> seen) : m_seen(std::move(seen))
    {
        QMutexLocker lock(&m_seen->mutex);
        m_seen->madeOn = QThread::currentThread();
    }
    ~LoopStore() override
    {
        QMutexLocker lock(&m_seen->mutex);
        m_seen->destroyedOn = QThread::currentThread();
    }

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        co_await turn();
        if (key == QLatin1String("broken"))
            throw zelto::AppError(QStringLiteral("the store is locked"));
        const auto found = m_values.constFind(key);
        ++m_seen->finished;
        co_return found == m_values.cend() ? std::nullopt : std::optional<QString>(*found);
    }
    QCoro::Task<> write(QString key, QString value) override
    {
        co_await turn();
        m_values.insert(key, value);
        ++m_seen->finished;
    }
    QCoro::Task<> remove(QString key) override
    {
        co_await turn();
        m_values.remove(key);
        ++m_seen->finished;
    }

private:
    QCoro::Task<> turn()
    {
        {
            QMutexLocker lock(&m_seen->mutex);
            m_seen->ranOn.append(QThread::currentThread());
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    }

    std::shared_ptr<Seen> m_seen;
    QHash<QString, QString> m_values;
};

} // namespace

class TestBackgroundSecureStore : public QObject
{
    Q_OBJECT

private slots:
    void operationsRunOnTheStoresThread();
    void failuresReachTheCaller();
    void readGoesOnWhileTheCallerIsBusy();
};

void TestBackgroundSecureStore::operationsRunOnTheStoresThread()
{
    auto seen = std::make_shared<Seen>();
    {
        BackgroundSecureStore store([seen] { return std::make_unique<LoopStore>(seen); });
        QVERIFY(runTask(store.write(QStringLiteral("token"), QStringLiteral("t-1"))).ok());
        const auto read = runTask(store.read(QStringLiteral("token")));
        QVERIFY(read.ok());
        QCOMPARE(*read.value, std::optional<QString>(QStringLiteral("t-1")));
        QVERIFY(runTask(store.remove(QStringLiteral("token"))).ok());
        const auto gone = runTask(store.read(QStringLiteral("token")));
        QVERIFY(gone.ok());
        QCOMPARE(*gone.value, std::nullopt);
    }
    QMutexLocker lock(&seen->mutex);
    QVERIFY(seen->madeOn);
    QVERIFY(seen->madeOn != QThread::currentThread());
    QCOMPARE(seen->ranOn.size(), 4);
    for (QThread *thread : std::as_const(seen->ranOn))
        QCOMPARE(thread, seen->madeOn);
    // made, used and destroyed on one thread
    QCOMPARE(seen->destroyedOn, seen->madeOn);
}

void TestBackgroundSecureStore::failuresReachTheCaller()
{
    auto seen = std::make_shared<Seen>();
    BackgroundSecureStore store([seen] { return std::make_unique<LoopStore>(seen); });
    const auto read = runTask(store.read(QStringLiteral("broken")));
    QVERIFY(read.finished());
    QCOMPARE(read.error, std::optional<QString>(QStringLiteral("the store is locked")));
    // and the store goes on working after it
    QVERIFY(runTask(store.write(QStringLiteral("k"), QStringLiteral("v"))).ok());
}

void TestBackgroundSecureStore::readGoesOnWhileTheCallerIsBusy()
{
    auto seen = std::make_shared<Seen>();
    BackgroundSecureStore store([seen] { return std::make_unique<LoopStore>(seen); });
    QVERIFY(runTask(store.write(QStringLiteral("token"), QStringLiteral("t-2"))).ok());
    const int before = seen->finished;

    // The read starts, then this thread is busy without running its event loop (as while the
    // window is built): the store's work is done meanwhile, and the answer is waiting here.
    auto reading = store.read(QStringLiteral("token"));
    const QDeadlineTimer deadline(5000);
    while (seen->finished == before && !deadline.hasExpired())
        QThread::usleep(200);
    QCOMPARE(seen->finished.load(), before + 1);
    const auto read = runTask(std::move(reading));
    QVERIFY(read.ok());
    QCOMPARE(*read.value, std::optional<QString>(QStringLiteral("t-2")));
}

QTEST_GUILESS_MAIN(TestBackgroundSecureStore)
#include "tst_background_secure_store.moc"
