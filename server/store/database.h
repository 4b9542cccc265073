#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <initializer_list>
#include <stdexcept>

namespace zelto::server::store {

// A failed database statement. Handlers let it travel up to the router, which answers with a
// generic server error and logs the driver's text (never the bound values).
class DbError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The server's one SQLite connection: opens the file in WAL mode with full fsync on commit,
// applies the schema migrations, and keeps every statement prepared once and reused.
// Single-threaded like the rest of the server.
class Database
{
public:
    explicit Database(QString path, bool durableCommits = true);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens the file, sets the pragmas and migrates; false with a readable reason on failure.
    bool open(QString *error);
    void close();

    // Runs a prepared statement with positional values and returns it positioned before the
    // first row. The returned query is shared by every caller of the same SQL: read it fully
    // before running that statement again.
    QSqlQuery &run(const QString &sql, std::initializer_list<QVariant> values = {});
    // First column of the first row, or an invalid QVariant when there is no row.
    QVariant scalar(const QString &sql, std::initializer_list<QVariant> values = {});
    qint64 lastInsertId(const QSqlQuery &query) const;

    void begin();
    void commit();
    void rollback();

    int schemaVersion();
    QSqlDatabase &connection() { return m_db; }

private:
    QString m_path;
    bool m_durableCommits;
    QString m_connectionName;
    QSqlDatabase m_db;
    QHash<QString, QSqlQuery> m_statements;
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
