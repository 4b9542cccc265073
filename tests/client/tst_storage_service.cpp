/*
 * Checks that StorageService gets the service token with exactly one store read, never writes or
 * removes, and returns the stored text unchanged. A FakeSecureStore filled from each data row
 * stands in for the keyring and counts its calls. A failure set on the fake has to reach the
 * caller as the task's error. Clearing it must let the same service read normally again.
 */
#include "core/services/storage_service.h"
#include "support/fake_secure_store.h"
#include "support/task_result.h"

#include <QTest>

using zelto::services::StorageService;
using zelto::test::FakeSecureStore;
using zelto::test::runTask;
using Values = QHash<QString, QString>;

// The diary service token reader over a store that the test fills or breaks.
class TestStorageService : public QObject
{
    Q_OBJECT
private slots:
    void readsServiceToken_data();
    void readsServiceToken();
    void storeFailureReachesCaller();
};

void TestStorageService::readsServiceToken_data()
{
    QTest::addColumn<Values>("stored");
    QTest::addColumn<std::optional<QString>>("expected");

    QTest::newRow("nothing stored") << Values{} << std::optional<QString>();
    QTest::newRow("token") << Values{{"ombrel_service_token", "svc-1"}}
                           << std::optional<QString>("svc-1");
    // An empty stored text is a present value and must come back as an empty string, not as an
    // empty optional.
    QTest::newRow("empty text stays empty")
        << Values{{"ombrel_service_token", ""}} << std::optional<QString>("");
    // Entries under other keys sit in the store, but only the token's own key may be read, so the
    // result is empty.
    QTest::newRow("other keys are not read")
        << Values{{"zelto_token", "t"}, {"school_diary_api_token", "d"}}
        << std::optional<QString>();
}

void TestStorageService::readsServiceToken()
{
    QFETCH(Values, stored);
    FakeSecureStore store(stored);
    StorageService service(&store);

    const auto result = runTask(service.getOmbrelServiceToken());
    QVERIFY(result.ok());
    QTEST(*result.value, "expected");
    // Exactly one read per call: no probing of other keys and no retry.
    QCOMPARE(store.readCount(), 1);
    QCOMPARE(store.writeCount() + store.removeCount(), 0);
    QCOMPARE(store.values(), stored); // reading changes nothing
}

void TestStorageService::storeFailureReachesCaller()
{
    FakeSecureStore store({{"ombrel_service_token", "svc-1"}});
    store.setFailure(QStringLiteral("store locked"));
    StorageService service(&store);

    const auto failed = runTask(service.getOmbrelServiceToken());
    QCOMPARE(failed.error, QStringLiteral("store locked"));
    QVERIFY(!failed.ok());

    // The same store and service are reused after clearing the failure, which shows the service
    // keeps no memory of the earlier error.
    store.setFailure(std::nullopt);
    QCOMPARE(runTask(service.getOmbrelServiceToken()).value, std::optional<QString>("svc-1"));
}

QTEST_GUILESS_MAIN(TestStorageService)
#include "tst_storage_service.moc"
