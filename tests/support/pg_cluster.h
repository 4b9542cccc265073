#pragma once

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace zelto::test {

// The storage engine the server tests run against: "sqlite" unless the environment variable
// ZELTO_TEST_ENGINE says "postgresql" (ctest runs each storage test once per engine).
QString testEngine();
inline bool testingOnPostgres()
{
    return testEngine() == QLatin1String("postgresql");
}

// A throwaway PostgreSQL server of one test executable: initdb into a temporary folder, the
// server listening on a Unix socket in that folder only (no TCP port, so parallel tests cannot
// collide), trust authentication for its one superuser, no fsync. When the tests run as root
// (PostgreSQL refuses that), the cluster runs as the unprivileged user zelto-test or, failing
// that, nobody. The server dies with the test process (parent-death signal) and is stopped
// and removed at exit.
class PgCluster
{
public:
    // The cluster of this process, started on first use; nullptr with a reason on failure.
    static PgCluster *shared(QString *error);
    // Where initdb and postgres are: ZELTO_PG_BINDIR, else the newest
    // /usr/lib/postgresql/<version>/bin; empty when they are not installed.
    static QString binDir();

    ~PgCluster();
    PgCluster(const PgCluster &) = delete;
    PgCluster &operator=(const PgCluster &) = delete;

    // A new empty database with a name never used before in this cluster; empty on failure.
    QString createDatabase(QString *error, const QString &templateName = {});
    // Drops it, closing whatever still holds it open.
    void dropDatabase(const QString &name);

    // A database for one test case: one given back earlier, emptied (every table truncated, ids
    // restarted, the schema kept, so the server finds nothing to migrate), or a new empty one.
    // Much faster than creating a database per case.
    QString acquireDatabase(QString *error);
    // Gives it back once nothing uses it any more. A database without exactly `tables` tables
    // (a test dropped one, or the server never migrated it) is dropped instead.
    void releaseDatabase(const QString &name, int tables);
    // Runs one statement on the maintenance database; false with the reason.
    bool execute(const QString &sql, QString *error);

    // postgresql://zelto@localhost:<port>/<name>?host=<socket folder>
    QString url(const QString &name) const;
    QString socketDir() const { return m_dir.path(); }
    int port() const { return m_port; }
    QString superuser() const { return QStringLiteral("zelto"); }
    void stop();

private:
    PgCluster() = default;
    bool start(QString *error);

    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/zelto-pg-XXXXXX")};
    std::unique_ptr<QProcess> m_postgres;
    QString m_admin; // the QSqlDatabase connection name of the maintenance session
    int m_port = 5432;
    int m_created = 0;
    QStringList m_free; // emptied and ready
};

} // namespace zelto::test
