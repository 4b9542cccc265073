/*
 * Starts and manages one private PostgreSQL server per test process and hands out databases on it.
 * shared() creates the cluster once, first clearing folders left by dead test processes. start()
 * writes the owner pid, runs initdb and postgres as an unprivileged account when under root, and
 * opens a named maintenance connection that execute(), createDatabase() and dropDatabase() all go
 * through. acquireDatabase() and releaseDatabase() keep a pool of truncated databases for reuse,
 * opening a separate short Session to inspect and empty each one. stop() closes and removes the
 * maintenance connection before shutting the server down, and runs from the destructor or from a
 * post routine at application exit.
 */
#include "support/pg_cluster.h"

#include "support/wait_until.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QVersionNumber>

#include <cerrno>
#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace zelto::test {

namespace {

// Owned here so a failed start leaves it null and a later shared() call tries again; reset by
// stopShared at application exit.
std::unique_ptr<PgCluster> sharedCluster;

void stopShared()
{
    sharedCluster.reset();
}

// Whom the server's child processes run as; with drop false they keep the test process's own user
// and group.
struct RunAs
{
    bool drop = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

// PostgreSQL will not run as root: under root, pick an unprivileged account.
RunAs unprivileged()
{
    RunAs who;
    // Not root: no switch is needed, so drop stays false.
    if (::geteuid() != 0) {
        return who;
    }
    // Tried in order, first found wins; if neither exists under root, drop stays false and start()
    // reports that it cannot run PostgreSQL.
    for (const char *name : {"zelto-test", "nobody"}) {
        if (const passwd *pw = ::getpwnam(name)) {
            who.drop = true;
            who.uid = pw->pw_uid;
            who.gid = pw->pw_gid;
            return who;
        }
    }
    return who;
}

// Runs in the child between fork and exec: become the unprivileged account, and die with the
// test process, so a crashed or killed test leaves no server behind.
void prepareChild(QProcess &process, RunAs who, int deathSignal)
{
    process.setChildProcessModifier([who, deathSignal] {
        if (who.drop) {
            // Supplementary groups and the group are set while still root, because after setuid
            // the process may no longer change them; any failure exits with 126 before postgres or
            // initdb runs.
            if (::setgroups(0, nullptr) != 0 || ::setgid(who.gid) != 0 || ::setuid(who.uid) != 0) {
                ::_exit(126);
            }
        }
        ::prctl(PR_SET_PDEATHSIG, deathSignal);
        // The death signal only fires for a parent that dies after prctl; if the parent died
        // earlier the child was already reparented to init (pid 1), so it exits at once.
        if (::getppid() == 1) {
            ::_exit(125); // the test process is already gone
        }
    });
}

// Double-quotes an SQL identifier, doubling embedded quotes: a"b becomes "a""b".
QString quoted(const QString &identifier)
{
    QString text = identifier;
    text.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// A test that aborted left its cluster's folder behind (its server died with it): remove the
// folders whose owning test process is gone. Folders of running tests are left alone.
void removeStaleClusters()
{
    const QDir temp(QDir::tempPath());
    for (const QString &entry :
         temp.entryList({QStringLiteral("zelto-pg-*")}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile owner(temp.filePath(entry) + QStringLiteral("/owner.pid"));
        if (!owner.open(QIODevice::ReadOnly)) {
            continue; // being set up, or not ours
        }
        bool ok = false;
        const qint64 pid = owner.readAll().trimmed().toLongLong(&ok);
        owner.close();
        // kill with signal 0 only probes: ESRCH means no such process, while EPERM means a process
        // exists under another user, so that folder is kept; an unreadable or non-numeric pid also
        // keeps it.
        if (ok && pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH) {
            QDir(temp.filePath(entry)).removeRecursively();
        }
    }
}

} // namespace

QString testEngine()
{
    const QString engine = qEnvironmentVariable("ZELTO_TEST_ENGINE");
    // An unset or empty variable means SQLite.
    return engine.isEmpty() ? QStringLiteral("sqlite") : engine;
}

QString PgCluster::binDir()
{
    const auto usable = [](const QString &dir) {
        return QFileInfo(dir + QStringLiteral("/initdb")).isExecutable() &&
               QFileInfo(dir + QStringLiteral("/postgres")).isExecutable();
    };
    const QString configured = qEnvironmentVariable("ZELTO_PG_BINDIR");
    // An explicit setting is final: if it lacks an executable initdb or postgres the result is
    // empty rather than falling back to the scan.
    if (!configured.isEmpty()) {
        return usable(configured) ? configured : QString();
    }
    QString best;
    QVersionNumber bestVersion;
    const QDir root(QStringLiteral("/usr/lib/postgresql"));
    for (const QString &entry : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QVersionNumber version = QVersionNumber::fromString(entry);
        const QString dir = root.filePath(entry) + QStringLiteral("/bin");
        // Folder names that are not versions are skipped and only the highest usable version is
        // kept, so with 15 and 16 both installed the 16 bin folder wins.
        if (!version.isNull() && version > bestVersion && usable(dir)) {
            best = dir;
            bestVersion = version;
        }
    }
    return best;
}

PgCluster *PgCluster::shared(QString *error)
{
    // Later calls return the same cluster even if its server has since stopped.
    if (sharedCluster) {
        return sharedCluster.get();
    }
    removeStaleClusters();
    std::unique_ptr<PgCluster> cluster(new PgCluster);
    // error must be non-null. On failure the unique_ptr destroys the half-started cluster, whose
    // destructor stops any server it launched and removes its folder, and nothing is cached.
    if (!cluster->start(error)) {
        return nullptr;
    }
    sharedCluster = std::move(cluster);
    // Stopped while the application object still exists, before static destruction.
    qAddPostRoutine(stopShared);
    return sharedCluster.get();
}

bool PgCluster::start(QString *error)
{
    const QString bin = binDir();
    if (bin.isEmpty()) {
        *error = QStringLiteral("PostgreSQL's initdb and postgres are not installed");
        return false;
    }
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        *error = QStringLiteral("Qt's PostgreSQL driver is not installed (libqt6sql6-psql)");
        return false;
    }
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary folder for the cluster");
        return false;
    }
    {
        // The pid is written before any server exists so removeStaleClusters in another test
        // process can tell this folder belongs to a live process.
        QFile owner(m_dir.path() + QStringLiteral("/owner.pid"));
        if (!owner.open(QIODevice::WriteOnly) ||
            owner.write(QByteArray::number(QCoreApplication::applicationPid())) <= 0) {
            *error = QStringLiteral("cannot write into the cluster folder");
            return false;
        }
    }
    const RunAs who = unprivileged();
    if (::geteuid() == 0 && !who.drop) {
        *error = QStringLiteral("running as root and no unprivileged account to run PostgreSQL");
        return false;
    }
    // Only the folder is handed over; initdb then creates the data folder inside it as the
    // unprivileged account.
    if (who.drop && ::chown(QFile::encodeName(m_dir.path()).constData(), who.uid, who.gid) != 0) {
        *error = QStringLiteral("cannot hand the cluster folder to the unprivileged account");
        return false;
    }
    const QString data = m_dir.path() + QStringLiteral("/data");

    QProcess initdb;
    initdb.setWorkingDirectory(m_dir.path());
    initdb.setProcessChannelMode(QProcess::MergedChannels);
    prepareChild(initdb, who, SIGKILL);
    // Trust authentication and a set superuser name let every later connection log in over the
    // socket without a password; -E and --locale pin the encoding and collation regardless of the
    // host's settings.
    initdb.start(bin + QStringLiteral("/initdb"),
                 {QStringLiteral("-D"), data, QStringLiteral("-U"), superuser(),
                  QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-E"),
                  QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8"),
                  QStringLiteral("--no-sync"), QStringLiteral("--no-instructions")});
    // A hang, a crash or a nonzero exit all count as failure; the output, merged from both
    // channels, becomes the reason.
    if (!initdb.waitForFinished(120'000) || initdb.exitStatus() != QProcess::NormalExit ||
        initdb.exitCode() != 0) {
        *error = QStringLiteral("initdb failed: ") + QString::fromUtf8(initdb.readAll());
        initdb.kill();
        initdb.waitForFinished(5'000);
        return false;
    }

    // Kept on the heap so stop() can test whether a server was ever launched and release it.
    m_postgres = std::make_unique<QProcess>();
    m_postgres->setWorkingDirectory(m_dir.path());
    m_postgres->setProcessChannelMode(QProcess::MergedChannels);
    // SIGQUIT: PostgreSQL's immediate shutdown, which also ends its worker processes.
    prepareChild(*m_postgres, who, SIGQUIT);
    // A throwaway cluster: nothing in it needs to survive a power loss.
    m_postgres->start(bin + QStringLiteral("/postgres"),
                      {QStringLiteral("-D"), data, QStringLiteral("-k"), m_dir.path(),
                       QStringLiteral("-p"), QString::number(m_port), QStringLiteral("-c"),
                       QStringLiteral("listen_addresses="), QStringLiteral("-c"),
                       QStringLiteral("fsync=off"), QStringLiteral("-c"),
                       QStringLiteral("full_page_writes=off"), QStringLiteral("-c"),
                       QStringLiteral("synchronous_commit=off"), QStringLiteral("-c"),
                       QStringLiteral("max_connections=60"), QStringLiteral("-c"),
                       QStringLiteral("shared_buffers=16MB")});
    // With listen_addresses empty there is no TCP listener; m_port only names the socket file in
    // the -k folder. waitForStarted confirms the launch, not that connections are accepted.
    if (!m_postgres->waitForStarted(10'000)) {
        *error = QStringLiteral("postgres did not start: ") + m_postgres->errorString();
        return false;
    }

    // Once this name is set, stop() knows there is a connection to remove.
    m_admin = QStringLiteral("zelto-test-pg-admin");
    QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_admin);
    // A host that is a folder path makes the driver connect through the Unix socket inside it.
    admin.setHostName(m_dir.path());
    admin.setPort(m_port);
    admin.setUserName(superuser());
    admin.setDatabaseName(QStringLiteral("postgres"));
    // Returns true early when the server exits, so a crashing server fails at once instead of
    // after the full wait; up alone cannot tell the two apart, hence the isOpen check below.
    const bool up = waitUntil(
        [&] {
            if (m_postgres->state() == QProcess::NotRunning) {
                return true;
            }
            return admin.open();
        },
        60'000, 50);
    if (!up || !admin.isOpen()) {
        *error = QStringLiteral("postgres did not accept connections: ") +
                 QString::fromUtf8(m_postgres->readAll());
        return false;
    }
    return true;
}

PgCluster::~PgCluster()
{
    stop();
}

void PgCluster::stop()
{
    if (!m_admin.isEmpty()) {
        {
            // The handle is scoped so it is gone before removeDatabase, which would otherwise find
            // the connection still in use.
            QSqlDatabase admin = QSqlDatabase::database(m_admin, false);
            admin.close();
        }
        QSqlDatabase::removeDatabase(m_admin);
        m_admin.clear();
    }
    if (m_postgres && m_postgres->state() != QProcess::NotRunning) {
        // SIGINT: fast shutdown, ending every session.
        ::kill(pid_t(m_postgres->processId()), SIGINT);
        if (!m_postgres->waitForFinished(20'000)) {
            m_postgres->kill();
            m_postgres->waitForFinished(5'000);
        }
    }
    m_postgres.reset();
}

bool PgCluster::execute(const QString &sql, QString *error)
{
    // Runs on the maintenance connection opened by start(); on failure the driver's message
    // becomes the reason.
    QSqlQuery query(QSqlDatabase::database(m_admin, false));
    if (!query.exec(sql)) {
        *error = query.lastError().text();
        return false;
    }
    return true;
}

QString PgCluster::createDatabase(QString *error, const QString &templateName)
{
    // Names are t<pid>_<counter>; the second database of process 4321 is t4321_2. The counter only
    // grows, so a name is not reused even after a drop.
    const QString name =
        QStringLiteral("t%1_%2").arg(QCoreApplication::applicationPid()).arg(++m_created);
    QString sql = QStringLiteral("CREATE DATABASE ") + quoted(name);
    // With a template, the new database starts as a copy of that one.
    if (!templateName.isEmpty()) {
        sql += QStringLiteral(" TEMPLATE ") + quoted(templateName);
    }
    return execute(sql, error) ? name : QString();
}

void PgCluster::dropDatabase(const QString &name)
{
    QString ignored;
    // WITH (FORCE) ends other sessions on it first; failures, including a name that does not
    // exist, are ignored.
    execute(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(quoted(name)), &ignored);
}

namespace {

// A short session on one test database, for emptying it.
class Session
{
public:
    // The connection name prefixes the database name, so it never clashes with the maintenance
    // connection or another database's session.
    Session(const PgCluster &cluster, const QString &name)
        : m_name(QStringLiteral("zelto-test-pg-") + name)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
        db.setHostName(cluster.socketDir());
        db.setPort(cluster.port());
        db.setUserName(cluster.superuser());
        db.setDatabaseName(name);
        // A failed open is recorded rather than reported; the caller then treats the database as
        // not reusable.
        m_open = db.open();
    }
    ~Session()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    bool isOpen() const { return m_open; }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name;
    bool m_open = false;
};

// Lists the public tables, quoted for SQL and sorted, leaving out schema_version so the migration
// record survives truncation; a failed query gives an empty list.
QStringList tablesOf(const QSqlDatabase &db)
{
    QStringList tables;
    QSqlQuery query(db);
    if (query.exec(QStringLiteral("SELECT tablename FROM pg_tables WHERE schemaname = 'public'"
                                  " AND tablename <> 'schema_version' ORDER BY tablename"))) {
        while (query.next()) {
            tables << quoted(query.value(0).toString());
        }
    }
    return tables;
}

} // namespace

QString PgCluster::acquireDatabase(QString *error)
{
    // The most recently released database is reused first.
    if (!m_free.isEmpty()) {
        return m_free.takeLast();
    }
    return createDatabase(error);
}

void PgCluster::releaseDatabase(const QString &name, int expectedTables)
{
    bool reusable = false;
    {
        Session session(*this, name);
        if (session.isOpen()) {
            const QStringList tables = tablesOf(session.db());
            // An empty database and a table count other than expected both lead to a drop; with 5
            // expected and 4 found, the database leaves the pool for good.
            if (!tables.isEmpty() && tables.size() == expectedTables) {
                QSqlQuery query(session.db());
                // One TRUNCATE covers all tables so foreign keys between them do not block it;
                // RESTART IDENTITY resets their sequences so ids start over, and CASCADE also
                // empties tables that reference them.
                reusable = query.exec(QStringLiteral("TRUNCATE ") + tables.join(QLatin1Char(',')) +
                                      QStringLiteral(" RESTART IDENTITY CASCADE"));
            }
        }
    }
    // Only a successfully truncated database goes back into the pool.
    if (reusable) {
        m_free << name;
    } else {
        dropDatabase(name);
    }
}

QString PgCluster::url(const QString &name) const
{
    // The socket folder goes percent-encoded into the host parameter, so /tmp/zelto-pg-abc becomes
    // %2Ftmp%2Fzelto-pg-abc.
    return QStringLiteral("postgresql://%1@localhost:%2/%3?host=%4")
        .arg(superuser())
        .arg(m_port)
        .arg(name, QString::fromLatin1(QUrl::toPercentEncoding(m_dir.path())));
}

} // namespace zelto::test
