// The store that keeps what the secure store answered for the rest of the run: one read per key,
// the store asked again after a write or a removal, and nothing kept from a failed read or from
// a read that a change of its key overtook.

#include "core/platform/caching_secure_store.h"
#include "support/fake_secure_store.h"
#include "support/task_result.h"

#include <QCoro/QCoroSignal>
#include <QObject>
#include <QTest>

using zelto::platform::CachingSecureStore;
using zelto::test::FakeSecureStore;
using zelto::test::runTask;

namespace {

// Opens once: reads held by a GatedStore go on.
class Gate : public QObject
{
    Q_OBJECT
signals:
    void opened();
};

// A store whose reads take the value when asked and answer only when the gate opens, as a
// keyring round trip does while the program goes on.
class GatedStore : public FakeSecureStore
{
public:
    using FakeSecureStore::FakeSecureStore;
    Gate gate;
    bool holding = false;

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        auto reading = FakeSecureStore::read(key);
        const std::optional<QString> value = co_await std::move(reading);
        if (holding)
            co_await qCoro(&gate, &Gate::opened);
        co_return value;
    }
};

const QString Key = QStringLiteral("zelto_token");

std::optional<QString> readValue(CachingSecureStore &store, const QString &key = Key)
{
    const auto result = runTask(store.read(key));
    if (!result.ok())
        return QStringLiteral("<failed>");
    return *result.value;
}

} // namespace

class TestCachingSecureStore : public QObject
{
    Q_OBJECT
private slots:
    void readsEachKeyOnce();
    void writeAndRemoveAskTheStoreAgain();
    void failedReadIsNotKept();
    void readOvertakenByAChangeIsNotKept_data();
    void readOvertakenByAChangeIsNotKept();
};

void TestCachingSecureStore::readsEachKeyOnce()
{
    auto *inner = new FakeSecureStore({{Key, QStringLiteral("t1")}});
    CachingSecureStore store{std::unique_ptr<FakeSecureStore>(inner)};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(readValue(store), std::optional<QString>(QStringLiteral("t1")));
        // nothing stored is an answer too
        QCOMPARE(readValue(store, QStringLiteral("other")), std::nullopt);
    }
    QCOMPARE(inner->readCount(), 2);
}

void TestCachingSecureStore::writeAndRemoveAskTheStoreAgain()
{
    auto *inner = new FakeSecureStore({{Key, QStringLiteral("t1")}});
    CachingSecureStore store{std::unique_ptr<FakeSecureStore>(inner)};
    QCOMPARE(readValue(store), std::optional<QString>(QStringLiteral("t1")));

    QVERIFY(runTask(store.write(Key, QStringLiteral("t2"))).ok());
    QCOMPARE(inner->writeCount(), 1);
    QCOMPARE(readValue(store), std::optional<QString>(QStringLiteral("t2")));
    QCOMPARE(readValue(store), std::optional<QString>(QStringLiteral("t2")));
    QCOMPARE(inner->readCount(), 2);

    QVERIFY(runTask(store.remove(Key)).ok());
    QCOMPARE(inner->removeCount(), 1);
    QCOMPARE(readValue(store), std::nullopt);
    QCOMPARE(readValue(store), std::nullopt);
    QCOMPARE(inner->readCount(), 3);

    // a failed write forgets the key too: the store is asked what it holds now (here a value
    // it got from elsewhere, which the kept "none" had hidden)
    inner->setValue(Key, QStringLiteral("t3"));
    QCOMPARE(readValue(store), std::nullopt);
    inner->setFailure(QStringLiteral("locked"));
    QCOMPARE(runTask(store.write(Key, QStringLiteral("t4"))).error,
             std::optional<QString>(QStringLiteral("locked")));
    inner->setFailure(std::nullopt);
    QCOMPARE(readValue(store), std::optional<QString>(QStringLiteral("t3")));
    QCOMPARE(inner->readCount(), 4);
}

void TestCachingSecureStore::failedReadIsNotKept()
{
    auto *inner = new FakeSecureStore({{Key, QStringLiteral("t1")}});
    CachingSecureStore store{std::unique_ptr<FakeSecureStore>(inner)};
    inner->setFailure(QStringLiteral("locked"));
    QCOMPARE(runTask(store.read(Key)).error, std::optional<QString>(QStringLiteral("locked")));
    inner->setFailure(std::nullopt);
    QCOMPARE(readValue(store), std::optional<QString>(QStringLiteral("t1")));
    QCOMPARE(readValue(store), std::optional<QString>(QStringLiteral("t1")));
    QCOMPARE(inner->readCount(), 2);
}

void TestCachingSecureStore::readOvertakenByAChangeIsNotKept_data()
{
    QTest::addColumn<bool>("removes");
    QTest::newRow("write") << false;
    QTest::newRow("remove") << true;
}

void TestCachingSecureStore::readOvertakenByAChangeIsNotKept()
{
    QFETCH(bool, removes);
    auto *inner = new GatedStore({{Key, QStringLiteral("old")}});
    CachingSecureStore store{std::unique_ptr<GatedStore>(inner)};
    inner->holding = true;
    auto early = std::make_shared<zelto::test::TaskResult<std::optional<QString>>>();
    auto drive = [](CachingSecureStore *s,
                    std::shared_ptr<zelto::test::TaskResult<std::optional<QString>>> out)
        -> QCoro::Task<> {
        auto reading = s->read(Key);
        out->value = co_await std::move(reading);
    };
    drive(&store, early); // asked the store, which answers "old" later
    QVERIFY(!early->finished());

    inner->holding = false;
    if (removes)
        QVERIFY(runTask(store.remove(Key)).ok());
    else
        QVERIFY(runTask(store.write(Key, QStringLiteral("new"))).ok());
    emit inner->gate.opened();
    QTRY_VERIFY(early->finished());
    QCOMPARE(*early->value, std::optional<QString>(QStringLiteral("old")));

    // the stale answer was not kept: the store is asked again
    const std::optional<QString> now =
        removes ? std::nullopt : std::optional<QString>(QStringLiteral("new"));
    QCOMPARE(readValue(store), now);
    QCOMPARE(readValue(store), now);
    QCOMPARE(inner->readCount(), 2);
}

QTEST_GUILESS_MAIN(TestCachingSecureStore)
#include "tst_caching_secure_store.moc"
