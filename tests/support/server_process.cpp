/*
 * Launches zelto-server as a child process and learns from its output where it listens. start()
 * builds the arguments, adding a PostgreSQL database per data folder when the tests run on
 * PostgreSQL, collects all output into m_output through readyRead, and waits for the listening
 * line to read the port and the CA file path. stop() and kill() end the process. m_output keeps
 * the output of every run, and each start parses only what came after it began.
 */
#include "support/server_process.h"

#include "support/pg_cluster.h"
#include "support/wait_until.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QTimer>

#include <csignal>
#include <sys/resource.h>

namespace zelto::test {

ServerProcess::ServerProcess(Options options) : m_options(std::move(options))
{
    // Without a data folder, a temporary one owned by this object is used and removed when the
    // object is destroyed.
    if (m_options.dataDir.isEmpty()) {
        m_tempDir = std::make_unique<QTemporaryDir>();
        m_dataDir = m_tempDir->path();
    } else {
        m_dataDir = m_options.dataDir;
    }
}

ServerProcess::~ServerProcess()
{
    if (isRunning()) {
        kill();
    }
}

QString ServerProcess::binary()
{
    return qEnvironmentVariable("ZELTO_SERVER_BIN");
}

QStringList ServerProcess::storageArguments(const QString &dataDir, QString *error)
{
    if (!testingOnPostgres()) {
        return {};
    }
    PgCluster *cluster = PgCluster::shared(error);
    if (!cluster) {
        return {};
    }
    // Keyed by the folder's canonical path, so two spellings of one folder share a database.
    static QHash<QString, QString> databases;
    // The hash is static, so every server started on the same folder in this process gets the same
    // database, and its data survive restarts.
    const QString key = QFileInfo(dataDir).absoluteFilePath();
    QString &name = databases[key];
    if (name.isEmpty()) {
        name = cluster->createDatabase(error);
        if (name.isEmpty()) {
            // operator[] inserted an empty entry; removing it lets a later call try to create the
            // database again.
            databases.remove(key);
            return {};
        }
    }
    return {QStringLiteral("--database"), cluster->url(name)};
}

bool ServerProcess::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

bool ServerProcess::waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    return test::waitUntil(done, timeoutMs, 5);
}

bool ServerProcess::start()
{
    m_error.clear();
    m_port = 0;
    m_caFile.clear();
    const QString program = binary();
    if (program.isEmpty()) {
        m_error = QStringLiteral("ZELTO_SERVER_BIN is not set");
        return false;
    }
    // Port 0 lets the server pick a free port, which is read back from its output below.
    QStringList arguments = {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                             QStringLiteral("--data"), m_dataDir};
    if (m_options.cheapPasswords) {
        arguments << QStringLiteral("--password-cost") << QStringLiteral("minimal");
    }
    // A test that passes its own --database gets no generated one.
    if (!m_options.extraArguments.contains(QStringLiteral("--database"))) {
        QString error;
        const QStringList storage = storageArguments(m_dataDir, &error);
        if (testingOnPostgres() && storage.isEmpty()) {
            m_error = QStringLiteral("no PostgreSQL database for the server: %1").arg(error);
            return false;
        }
        arguments << storage;
    }
    arguments << m_options.extraArguments;

    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    connect(m_process.get(), &QProcess::readyRead, this,
            [this] { m_output += m_process->readAll(); });
    if (m_options.descriptorLimit > 0) {
        const rlim_t limit = rlim_t(m_options.descriptorLimit);
        // Runs in the child before exec, so the descriptor limit applies to the server alone; a
        // limit of 64 sets both the soft and the hard limit to 64.
        m_process->setChildProcessModifier([limit] {
            const rlimit both{limit, limit};
            ::setrlimit(RLIMIT_NOFILE, &both);
        });
    }
    // Output of earlier runs stays in m_output; matching starts here so an old listening line is
    // not taken for this run's.
    const qsizetype from = m_output.size();
    m_process->start(program, arguments);
    if (!m_process->waitForStarted(10'000)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(program, m_process->errorString());
        return false;
    }
    static const QRegularExpression listening(
        QStringLiteral("listening on https://127\\.0\\.0\\.1:(\\d+)"));
    static const QRegularExpression ca(QStringLiteral("CA file: (\\S+)"));
    QRegularExpressionMatch match;
    const bool up = waitUntil(
        [&] {
            match = listening.match(QString::fromUtf8(m_output.mid(from)));
            // An exit also ends the wait; the missing match then reports the failure.
            return match.hasMatch() || m_process->state() == QProcess::NotRunning;
        },
        m_options.startTimeoutMs);
    if (!up || !match.hasMatch()) {
        m_output += m_process->readAll();
        m_error = QStringLiteral("zelto-server did not start: %1")
                      .arg(QString::fromUtf8(m_output.mid(from)).trimmed());
        if (isRunning()) {
            kill();
        }
        return false;
    }
    m_port = quint16(match.captured(1).toUInt());
    const auto caMatch = ca.match(QString::fromUtf8(m_output.mid(from)));
    if (caMatch.hasMatch()) {
        m_caFile = caMatch.captured(1);
    }
    return true;
}

bool ServerProcess::stop(int timeoutMs)
{
    if (!isRunning()) {
        return false;
    }
    m_process->terminate();
    if (!waitUntil([this] { return m_process->state() == QProcess::NotRunning; }, timeoutMs)) {
        kill();
        return false;
    }
    m_output += m_process->readAll();
    // True only for a clean exit with code 0 within the time; a forced kill returns false.
    return m_process->exitStatus() == QProcess::NormalExit && m_process->exitCode() == 0;
}

void ServerProcess::kill()
{
    if (!isRunning()) {
        return;
    }
    ::kill(pid_t(m_process->processId()), SIGKILL);
    // SIGKILL goes straight to the pid; the wait lets QProcess see the exit so the last output can
    // be gathered.
    waitUntil([this] { return m_process->state() == QProcess::NotRunning; }, 10'000);
    m_output += m_process->readAll();
}

QSslConfiguration ServerProcess::sslConfiguration() const
{
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    if (!m_caFile.isEmpty()) {
        // The server's CA is added to the default roots so a QSslSocket using this configuration
        // accepts its certificate.
        ssl.setCaCertificates(ssl.caCertificates() + QSslCertificate::fromPath(m_caFile));
    }
    return ssl;
}

} // namespace zelto::test
