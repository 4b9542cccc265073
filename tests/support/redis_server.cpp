/*
 * Runs a private redis-server for one test: program() finds the binary, start() launches it on a
 * Unix socket in the temporary folder and polls until a local connection succeeds, and stop() ends
 * it, first with a polite signal, then by force.
 */
#include "support/redis_server.h"

#include "support/wait_until.h"

#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace zelto::test {

QString RedisServer::program()
{
    const QString configured = qEnvironmentVariable("ZELTO_REDIS_SERVER");
    if (!configured.isEmpty()) {
        // A configured path that is not executable gives an empty result rather than a PATH
        // search.
        return QFileInfo(configured).isExecutable() ? configured : QString();
    }
    return QStandardPaths::findExecutable(QStringLiteral("redis-server"));
}

RedisServer::~RedisServer()
{
    stop();
}

bool RedisServer::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

bool RedisServer::start(QString *error)
{
    const QString binary = program();
    if (binary.isEmpty()) {
        *error = QStringLiteral("redis-server is not installed");
        return false;
    }
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary folder for Redis");
        return false;
    }
    m_process = std::make_unique<QProcess>();
    m_process->setWorkingDirectory(m_dir.path());
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // The server is killed if the test process dies; if that already happened before prctl took
    // effect, the child exits at once.
    m_process->setChildProcessModifier([] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() == 1) {
            ::_exit(125);
        }
    });
    // Port 0 turns the TCP listener off, and an empty --save turns snapshots off.
    m_process->start(binary,
                     {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--unixsocket"),
                      socketPath(), QStringLiteral("--unixsocketperm"), QStringLiteral("700"),
                      QStringLiteral("--save"), QString(), QStringLiteral("--appendonly"),
                      QStringLiteral("no"), QStringLiteral("--dir"), m_dir.path(),
                      QStringLiteral("--daemonize"), QStringLiteral("no")});
    if (!m_process->waitForStarted(10'000)) {
        *error = QStringLiteral("redis-server did not start: ") + m_process->errorString();
        return false;
    }
    const bool up = waitUntil(
        [this] {
            if (!isRunning()) {
                return true;
            }
            QLocalSocket probe;
            probe.connectToServer(socketPath());
            return probe.waitForConnected(100);
        },
        30'000, 20);
    if (!up || !isRunning()) {
        *error = QStringLiteral("redis-server did not accept connections: ") +
                 QString::fromUtf8(m_process->readAll());
        return false;
    }
    return true;
}

void RedisServer::stop()
{
    if (isRunning()) {
        // SIGTERM first, then SIGKILL if it has not exited within 10 seconds.
        m_process->terminate();
        if (!m_process->waitForFinished(10'000)) {
            m_process->kill();
            m_process->waitForFinished(5'000);
        }
    }
    m_process.reset();
}

} // namespace zelto::test
