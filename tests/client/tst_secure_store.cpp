#include "core/platform/background_secure_store.h"
#include "core/platform/keychain_secure_store.h"
#include "support/task_result.h"

#include <QProcess>
#include <QTest>
#include <QUuid>

using zelto::platform::KeychainSecureStore;
using zelto::test::runTask;

namespace {

// The child mode of this executable: one read with no Secret Service reachable.
constexpr auto ChildArgument = "--read-without-secret-service";

// What a read gives, as one comparable text.
QString readText(KeychainSecureStore &store, const QString &key)
{
    const auto result = runTask(store.read(key));
    if (!result.finished())
        return QStringLiteral("<timeout>");
    if (result.error)
        return QStringLiteral("<error: %1>").arg(*result.error);
    return result.value->value_or(QStringLiteral("<none>"));
}

bool haveSessionBus()
{
    return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
}

} // namespace

// The QtKeychain store against a real Secret Service. Runs inside a private D-Bus session with
// an unlocked throwaway keyring (scripts/test.sh); entries use a test service name and fresh
// keys, and are removed again.
class TestSecureStore : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void writeReadOverwriteRemove_data();
    void writeReadOverwriteRemove();
    void keysAndServicesAreSeparate();
    void fromAThreadOfItsOwn();
    void unreachableStoreRaises();

private:
    QString m_service = QStringLiteral("ZeltoTest");
    QString m_key;
};

void TestSecureStore::init()
{
    // The child-process test brings its own (unreachable) bus.
    if (!haveSessionBus() &&
        QByteArrayView(QTest::currentTestFunction()) != "unreachableStoreRaises")
        QSKIP("no D-Bus session: run through scripts/test.sh (private keyring)");
    m_key = QStringLiteral("key-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void TestSecureStore::cleanup()
{
    if (!haveSessionBus())
        return;
    KeychainSecureStore store(m_service);
    (void)runTask(store.remove(m_key));
}

void TestSecureStore::writeReadOverwriteRemove_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("plain") << QStringLiteral("token-1") << QStringLiteral("token-2");
    QTest::newRow("unicode and long")
        << QStringLiteral("Пароль 🔐 ") + QString(2000, u'x') << QStringLiteral("ü");
    QTest::newRow("empty text") << QString() << QStringLiteral("after-empty");
}

void TestSecureStore::writeReadOverwriteRemove()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    KeychainSecureStore store(m_service);

    QCOMPARE(readText(store, m_key), QStringLiteral("<none>"));

    auto written = runTask(store.write(m_key, first));
    QVERIFY2(written.ok(), qPrintable(written.error.value_or("timeout")));
    QCOMPARE(readText(store, m_key), first);

    QVERIFY(runTask(store.write(m_key, second)).ok());
    QCOMPARE(readText(store, m_key), second);

    // A second store object sees the same entry: it lives in the keyring, not in memory.
    KeychainSecureStore other(m_service);
    QCOMPARE(readText(other, m_key), second);

    QVERIFY(runTask(store.remove(m_key)).ok());
    QCOMPARE(readText(store, m_key), QStringLiteral("<none>"));
    // Removing what is not there is no failure.
    QVERIFY(runTask(store.remove(m_key)).ok());
}

void TestSecureStore::fromAThreadOfItsOwn()
{
    // The program speaks to the keyring from a thread of its own: the same entries as from
    // this one.
    zelto::platform::BackgroundSecureStore store(
        [service = m_service] { return std::make_unique<KeychainSecureStore>(service); });
    auto written = runTask(store.write(m_key, QStringLiteral("from-a-thread")));
    QVERIFY2(written.ok(), qPrintable(written.error.value_or("timeout")));
    KeychainSecureStore here(m_service);
    QCOMPARE(readText(here, m_key), QStringLiteral("from-a-thread"));
    QVERIFY(runTask(here.write(m_key, QStringLiteral("from-here"))).ok());
    const auto read = runTask(store.read(m_key));
    QVERIFY2(read.ok(), qPrintable(read.error.value_or("timeout")));
    QCOMPARE(*read.value, std::optional<QString>(QStringLiteral("from-here")));
    QVERIFY(runTask(store.remove(m_key)).ok());
    QCOMPARE(readText(here, m_key), QStringLiteral("<none>"));
}

void TestSecureStore::keysAndServicesAreSeparate()
{
    KeychainSecureStore store(m_service);
    const QString otherKey = m_key + QStringLiteral("-other");
    QVERIFY(runTask(store.write(m_key, QStringLiteral("a"))).ok());
    QVERIFY(runTask(store.write(otherKey, QStringLiteral("b"))).ok());

    QCOMPARE(readText(store, m_key), QStringLiteral("a"));
    QCOMPARE(readText(store, otherKey), QStringLiteral("b"));
    KeychainSecureStore elsewhere(m_service + QStringLiteral("-elsewhere"));
    QCOMPARE(readText(elsewhere, m_key), QStringLiteral("<none>"));

    QVERIFY(runTask(store.remove(otherKey)).ok());
    QCOMPARE(readText(store, m_key), QStringLiteral("a"));
    QCOMPARE(QString::fromLatin1(KeychainSecureStore::ServiceName), QStringLiteral("Zelto"));
}

void TestSecureStore::unreachableStoreRaises()
{
    // A child process of this test reads with the session bus pointing nowhere.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=/nonexistent/zelto-test-bus"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(ChildArgument)});
    QVERIFY(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAll());
    QCOMPARE(child.exitCode(), 0);
    QVERIFY2(output.contains(QStringLiteral("raised: Secure store read of zelto-probe failed: ")),
             qPrintable(output));
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], ChildArgument) == 0) {
        KeychainSecureStore store;
        const auto result = runTask(store.read(QStringLiteral("zelto-probe")), 30000);
        QTextStream out(stdout);
        if (result.error)
            out << "raised: " << *result.error << Qt::endl;
        else
            out << (result.ok() ? "read without error" : "timed out") << Qt::endl;
        return 0;
    }
    TestSecureStore test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_secure_store.moc"
