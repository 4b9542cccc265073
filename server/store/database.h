#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

namespace zelto::server::store {

class RowPool;

// A failed database statement. Handlers let it travel up to the router, which answers with a
// generic server error and logs the driver's text (never the bound values).
class DbError : public std::runtime_error
{
public:
    explicit DbError(const QString &text, bool uniqueViolation = false)
        : std::runtime_error(text.toStdString()), m_uniqueViolation(uniqueViolation)
    {}
    // The statement would have duplicated a value of a UNIQUE column (a login, a room code).
    bool isUniqueViolation() const { return m_uniqueViolation; }

private:
    bool m_uniqueViolation = false;
};

// The engines the server stores its data in: SQLite, embedded, for one machine; PostgreSQL for
// several instances that share one store.
enum class Engine { Sqlite, Postgres };

// Where the database lives: a file path, or postgresql://user@host[:port]/name with the
// libpq-style query keys host (a socket folder) and sslmode. A password never travels in the
// address: it comes from the password argument, PGPASSWORD or a password file.
struct DatabaseAddress
{
    Engine engine = Engine::Sqlite;
    QString path; // SQLite
    QString host; // PostgreSQL: a name, an address, or a socket folder
    int port = 5432;
    QString user;
    QString name;
    QString sslMode;
    QString password;

    static bool isServerUrl(const QString &location);
    // False with a readable reason on an address it cannot use.
    static bool parse(const QString &location, DatabaseAddress *out, QString *error);
    // The address without any secret, for logs and error messages.
    QString display() const;
};

// The server's database connection: on SQLite the file in WAL mode with full fsync on
// commit; on PostgreSQL one session with synchronous commits for everything that writes, and
// beside it a pool of sessions for the reads every request makes (rowAsync, rowsAsync), which
// run without blocking the event loop. It applies the schema migrations of its engine and
// keeps every statement prepared once and reused. Single-threaded like the rest of the server.
class Database
{
public:
    // PostgreSQL sessions for rowAsync() unless told otherwise.
    static constexpr int DefaultRowConnections = 2;
    static constexpr int MaxRowConnections = 64;

    // rowConnections: the size of the read pool on PostgreSQL (at least 1); SQLite has none.
    // rowPipelineDepth: statements in flight on one session of the pool at most (0: its own).
    explicit Database(QString location, bool durableCommits = true, QString password = {},
                      int rowConnections = DefaultRowConnections, int rowPipelineDepth = 0);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens the store, sets it up and migrates; false with a readable reason on failure.
    bool open(QString *error);
    void close();

    Engine engine() const { return m_address.engine; }
    QString displayName() const { return m_address.display(); }

    // Runs a prepared statement with positional values and returns it positioned before the
    // first row. The returned query is shared by every caller of the same SQL: read it fully
    // before running that statement again.
    QSqlQuery &run(const QString &sql, std::initializer_list<QVariant> values = {});
    // First column of the first row, or an invalid QVariant when there is no row.
    QVariant scalar(const QString &sql, std::initializer_list<QVariant> values = {});
    // The one row of a statement that yields at most one (a session, a membership): its
    // values (NULL as an invalid QVariant), or nullopt when there is no row. These are the
    // statements every request runs, so they bypass Qt's driver, whose binding, execution and
    // value conversions cost several times what the engine itself spends on such a lookup:
    // on PostgreSQL the statement goes through libpq's extended protocol, prepared once per
    // session with the values bound as parameters (byte arrays in binary), the values read
    // back as text; on SQLite through SQLite's own prepared statements on the driver's
    // connection, the values read back with their stored types. While a statement of Qt's
    // PostgreSQL driver is still being read, and where the driver's connection cannot be
    // reached, it is run() as usual.
    std::optional<QVariantList> row(const QString &sql, std::initializer_list<QVariant> values);
    // The same row without blocking the event loop: on PostgreSQL the statement runs on a
    // session of the read pool while the caller's coroutine sleeps (waiting its turn when
    // every session is busy); on SQLite, whose reads are a function call away, it is row().
    // A session of the pool sees what the main connection committed before the statement
    // started (READ COMMITTED), never what an open transaction of it has not: callers read
    // here only what needs no transaction.
    QCoro::Task<std::optional<QVariantList>> rowAsync(QString sql, QVariantList values);
    // Every row of a read the same way (on PostgreSQL each value as text, NULL as an invalid
    // QVariant; on SQLite as Qt's driver reads it, at once).
    QCoro::Task<QList<QVariantList>> rowsAsync(QString sql, QVariantList values);
    // Every rowAsync() still waiting resumes with a DbError (the server shuts down).
    void failPendingRows(const QString &why);
    // The read pool, on PostgreSQL once open (for the tests and the health of the pool).
    const RowPool *rowPool() const { return m_pool.get(); }
    // The id an "INSERT ... RETURNING id" just made; finishes the statement.
    qint64 lastInsertId(QSqlQuery &query) const;

    void begin();
    void commit();
    void rollback();

    // True when a trivial statement gets its answer (the health check). A PostgreSQL session
    // that was lost is opened again first.
    bool ping();
    // Several processes share this store (PostgreSQL): what one process keeps in memory about
    // the data may be changed by another.
    bool isShared() const { return m_address.engine == Engine::Postgres; }

    // On SQLite: row() reaches the engine directly, not through Qt's driver (for the tests,
    // which must not pass silently on the slower path).
    bool readsRowsDirectly() const { return m_sqlite != nullptr; }

    // Statements executed so far (run() and row()), for the tests of what a request costs.
    qint64 statementsRun() const { return m_statementsRun; }

    int schemaVersion();
    QSqlDatabase &connection() { return m_db; }

private:
    bool openSqlite(QString *error);
    bool openPostgres(QString *error);
    bool startPostgresSession(QString *error);
    // Opens a lost PostgreSQL session again before the next statement; throws when it cannot.
    void reconnectIfLost();
    // After a failed statement: is the PostgreSQL session still there?
    void checkSession();
    void migrateSqlite();
    void migratePostgres();
    void exec(const QString &sql);
    QSqlQuery &runValues(const QString &sql, const QVariant *values, qsizetype count);
    std::optional<QVariantList> rowValues(const QString &sql, const QVariant *values,
                                          qsizetype count);
    std::optional<QVariantList> sqliteRow(const QString &sql, const QVariant *values,
                                          qsizetype count);
    void finalizeSqliteStatements();

    QString m_location;
    DatabaseAddress m_address;
    bool m_durableCommits;
    int m_rowConnections;
    int m_rowPipelineDepth;
    std::unique_ptr<RowPool> m_pool;
    QString m_connectionName;
    QSqlDatabase m_db;
    QHash<QString, QSqlQuery> m_statements;
    // Statements prepared through libpq on the current session: SQL to the name given.
    QHash<QString, QByteArray> m_libpqStatements;
    void *m_libpqSession = nullptr; // the PGconn they were prepared on
    // The SQLite driver's connection, when this process's SQLite library is the driver's own,
    // and the statements prepared on it for row(): SQL to statement.
    sqlite3 *m_sqlite = nullptr;
    QHash<QString, sqlite3_stmt *> m_sqliteStatements;
    bool m_inTransaction = false;
    qint64 m_statementsRun = 0;
    bool m_lost = false;
    QElapsedTimer m_sinceFailedReconnect;
};

// Commits on commit(), rolls back when left without it (an exception on the way).
class Transaction
{
public:
    explicit Transaction(Database &db) : m_db(db) { m_db.begin(); }
    ~Transaction()
    {
        if (!m_done) {
            m_db.rollback();
        }
    }
    void commit()
    {
        m_db.commit();
        m_done = true;
    }

private:
    Database &m_db;
    bool m_done = false;
};

} // namespace zelto::server::store
