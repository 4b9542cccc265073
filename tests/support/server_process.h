#pragma once

#include <QObject>
#include <QProcess>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace zelto::test {

// Runs the real zelto-server binary (its path from the environment variable ZELTO_SERVER_BIN,
// set by ctest) on a temporary data folder and a free loopback port, waits until it accepts
// connections, and stops it again: gently (SIGTERM) or as a crash would (SIGKILL). The data
// folder outlives a stop, so a test can start the server again on the same data.
// When the tests run on PostgreSQL (ZELTO_TEST_ENGINE=postgresql), a server not given
// --database stores into a database of the test's throwaway cluster instead of the data
// folder's SQLite file: one database per data folder, kept for the whole test run, so a
// restart on the same data folder finds the same data on either engine.
class ServerProcess : public QObject
{
public:
    struct Options
    {
        QStringList extraArguments; // e.g. {"--seed-demo"}
        QString dataDir;            // empty: a temporary folder of this fixture
        bool cheapPasswords = true; // --password-cost minimal, so tests do not crawl
        int startTimeoutMs = 30'000;
        // When set, the server runs with this many file descriptors at most (soft and hard
        // limit), as a small machine or a hostile flood would leave it.
        int descriptorLimit = 0;
    };

    explicit ServerProcess(Options options);
    ServerProcess() : ServerProcess(Options{}) {}
    ~ServerProcess() override;

    // Starts the binary and waits for its "listening" line; false with errorString() on
    // failure (the binary missing, an early exit, no line in time).
    bool start();
    // SIGTERM and wait; true when the process ended by itself with exit code 0.
    bool stop(int timeoutMs = 10'000);
    // SIGKILL, like kill -9, and wait.
    void kill();
    bool isRunning() const;
    qint64 pid() const { return m_process ? m_process->processId() : 0; }

    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    quint16 port() const { return m_port; }
    // The generated CA to trust (server/ca_file); empty when the server was given a certificate.
    QString caFile() const { return m_caFile; }
    QString dataDir() const { return m_dataDir; }
    // The default SSL configuration plus the server's CA.
    QSslConfiguration sslConfiguration() const;
    // Everything the server printed so far (standard output and error together).
    QString output() const { return QString::fromUtf8(m_output); }
    QString errorString() const { return m_error; }
    int exitCode() const { return m_process ? m_process->exitCode() : -1; }
    QProcess::ExitStatus exitStatus() const
    {
        return m_process ? m_process->exitStatus() : QProcess::CrashExit;
    }

    static QString binary();
    // The arguments that put a server (or one of its command-line commands) working on
    // dataDir on the engine under test: none on SQLite, --database <url> on PostgreSQL.
    // Empty with a reason in *error when the cluster cannot be had.
    static QStringList storageArguments(const QString &dataDir, QString *error);

private:
    bool waitUntil(const std::function<bool()> &done, int timeoutMs);

    Options m_options;
    std::unique_ptr<QTemporaryDir> m_tempDir;
    QString m_dataDir;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_output;
    QString m_error;
    QString m_caFile;
    quint16 m_port = 0;
};

} // namespace zelto::test
