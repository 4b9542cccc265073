// SingleInstance: a later start hands its arguments to the running one (in this process and
// from a real second `zelto` process), a crashed instance's socket does not block the next
// start, and a running instance that never answers does not hang a start.

#include "core/platform/single_instance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

using zelto::platform::SingleInstance;
using Role = SingleInstance::Role;

namespace {

// Runs a second start on its own thread (its hand-over blocks), while the test's event loop
// lets the first one answer.
class SecondStart
{
public:
    // The thread starts inside the constructor, so the second start runs while the caller's QTRY_
    // macros turn the event loop that lets the first instance accept and read the hand-over. Name,
    // arguments and timeout are captured by value, so the thread does not rely on the caller's
    // locals.
    SecondStart(QString name, QStringList arguments, int timeoutMs = 5000)
        : m_thread([this, name, arguments, timeoutMs] {
              // The second SingleInstance is created, used and destroyed entirely on the worker
              // thread.
              SingleInstance second(name);
              // start blocks for up to timeoutMs. The role is stored before m_done is set, so a
              // caller that sees done() as true also reads the final role.
              m_role = second.start(arguments, timeoutMs);
              m_done = true;
          })
    {
    }
    // Joining here makes leaving the scope wait for the thread. The tests close that scope before
    // they look at the signal spy.
    ~SecondStart() { m_thread.join(); }
    bool done() const { return m_done; }
    Role role() const { return m_role; }

private:
    // Atomic because the worker thread writes it while the test thread polls it.
    std::atomic<bool> m_done = false;
    std::atomic<Role> m_role = Role::Alone;
    // Declared after m_done and m_role so that both are initialised before the thread that writes
    // them starts. Moving this member above them would let the thread race their initialisation.
    std::thread m_thread;
};

} // namespace

// Every test uses a socket path inside one temporary directory that belongs to the test object.
// cleanup deletes that path after each test, so the next test finds no leftover file.
class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The directory is created once with the test object. If that failed, every test stops
        // here.
        QVERIFY(m_dir.isValid());
        m_name = QDir(m_dir.path()).filePath(QStringLiteral("zelto-test.socket"));
    }

    // Also deletes the socket file the stale-socket test binds by hand.
    void cleanup() { QFile::remove(m_name); }

    void secondStartHandsOverItsArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("a link") << QStringList{QStringLiteral("zelto://ombrel")};
        QTest::newRow("options and a link")
            << QStringList{QStringLiteral("--profile"), QStringLiteral("work"),
                           QStringLiteral("zelto://auth?auth_data=https%3A%2F%2Fs.example%2Fa")};
        // An empty argument list must still arrive as one signal carrying an empty list.
        QTest::newRow("no arguments") << QStringList{};
        // Non-Latin text has to survive the hand-over unchanged.
        QTest::newRow("non-Latin text")
            << QStringList{QStringLiteral("zelto://ombrel?note=Привет, мир")};
    }

    void secondStartHandsOverItsArguments()
    {
        QFETCH(QStringList, arguments);
        SingleInstance first(m_name);
        QSignalSpy received(&first, &SingleInstance::argumentsReceived);
        // The first instance must be Primary and listening before the second start runs. Its own
        // argument is not re-emitted: the spy expects exactly one signal, and it comes from the
        // second start.
        QCOMPARE(first.start({QStringLiteral("zelto://first")}), Role::Primary);

        {
            SecondStart second(m_name, arguments);
            // Polling spins this thread's event loop, which is what lets the first instance answer
            // the connection the worker is blocked on.
            QTRY_VERIFY(second.done());
            QCOMPARE(second.role(), Role::Secondary);
        }
        // The signal may arrive after the second start has returned, so the count is polled.
        QTRY_COMPARE(received.count(), 1);
        // The first emission's first argument carries the whole list.
        QCOMPARE(received.at(0).at(0).toStringList(), arguments);
    }

    void staleSocketOfACrashedInstanceIsReplaced()
    {
        // What a killed instance leaves: a bound socket file nobody listens on.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(m_name);
        // address was value-initialised, so the bytes of sun_path after the copied path stay zero.
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        // bind creates the socket file. Closing without listen or unlink leaves a file nothing
        // accepts on, as a killed process does.
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        ::close(fd);
        QVERIFY(QFile::exists(m_name));

        SingleInstance next(m_name);
        QSignalSpy received(&next, &SingleInstance::argumentsReceived);
        // Primary shows the leftover file was not taken for a live instance. The hand-over that
        // follows shows the name works again.
        QCOMPARE(next.start({}), Role::Primary);
        {
            SecondStart second(m_name, {QStringLiteral("zelto://ombrel")});
            QTRY_VERIFY(second.done());
            QCOMPARE(second.role(), Role::Secondary);
        }
        QTRY_COMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toStringList(), QStringList{QStringLiteral("zelto://ombrel")});
    }

    void silentInstanceDoesNotHangTheStart()
    {
        // Something listens on the name but never answers (a hung instance).
        QLocalServer silent;
        // It listens but never reads, so a hand-over gets no answer.
        QVERIFY(silent.listen(m_name));
        // A hand-over timeout of 200 ms against a 5000 ms test limit: a start that ignored its
        // timeout would fail here.
        SecondStart second(m_name, {QStringLiteral("zelto://ombrel")}, 200);
        QTRY_VERIFY_WITH_TIMEOUT(second.done(), 5000);
        // A start that reached a listener but got no answer reports Alone rather than Secondary.
        QCOMPARE(second.role(), Role::Alone);
    }

    void namesDifferByProfileAndStayInTheUsersRuntimeFolder()
    {
        // Names are built under XDG_RUNTIME_DIR, so pointing it at the temporary directory,
        // restricted to its owner, lets the test check where they land.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path()));
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                QFile::ExeOwner);
        const QString main = SingleInstance::serverName(QString());
        const QString work = SingleInstance::serverName(QStringLiteral("work"));
        const QString home = SingleInstance::serverName(QStringLiteral("home"));
        // The default profile and two named profiles must map to three distinct names.
        QVERIFY(main != work && work != home && main != home);
        for (const QString &name : {main, work, home})
            QVERIFY2(name.startsWith(m_dir.path() + QLatin1Char('/')), qPrintable(name));
    }

    // The real program: a second `zelto --profile P LINK` reaches this process and exits.
    void secondProgramHandsItsLinkToTheRunningOne()
    {
        // Path of the real client binary. Without it this test is skipped.
        const QString binary = qEnvironmentVariable("ZELTO_CLIENT_BIN");
        if (binary.isEmpty())
            QSKIP("ZELTO_CLIENT_BIN is not set");
        QTemporaryDir config;
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path()));
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                QFile::ExeOwner);
        // m_name now holds the profile's name, so cleanup removes this socket as well.
        m_name = SingleInstance::serverName(QStringLiteral("handover"));
        SingleInstance running(m_name);
        QSignalSpy received(&running, &SingleInstance::argumentsReceived);
        QCOMPARE(running.start({}), Role::Primary);

        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child gets the same runtime folder, so it computes the same name. It also gets its
        // own config folder and an offscreen platform, so no display is needed.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        second.setProcessEnvironment(env);
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        QSignalSpy finished(&second, &QProcess::finished);
        const QStringList arguments{QStringLiteral("--profile"), QStringLiteral("handover"),
                                    QStringLiteral("zelto://ombrel")};
        second.start(binary, arguments);
        QVERIFY(second.waitForStarted());
        // A second start that did not find us would open its own window and keep running.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_COMPARE(received.count(), 1);
        // The child's whole command line, its options included, must arrive.
        QCOMPARE(received.at(0).at(0).toStringList(), arguments);
    }

private:
    QTemporaryDir m_dir;
    QString m_name;
};

// A GUI-less main with a QCoreApplication, whose event loop the local sockets need.
QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
