#include "store/database.h"

#include "store/migrations.h"

#include <QSqlError>

#include <atomic>

namespace zelto::server::store {

namespace {

std::atomic<int> connectionCounter{0};

QString describe(const QSqlError &error)
{
    return error.text().isEmpty() ? QStringLiteral("unknown database error") : error.text();
}

} // namespace

Database::Database(QString path, bool durableCommits)
    : m_path(std::move(path)), m_durableCommits(durableCommits),
      m_connectionName(QStringLiteral("zelto-server-%1").arg(connectionCounter.fetch_add(1)))
{}

Database::~Database()
{
    close();
}

bool Database::open(QString *error)
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_db.setDatabaseName(m_path);
    // Nothing but another server process can hold the lock, and that one keeps it for good:
    // no point waiting for it.
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=100"));
    if (!m_db.open()) {
        *error = describe(m_db.lastError());
        return false;
    }
    try {
        // WAL lets polls read while a write commits. synchronous=FULL makes every commit reach
        // the disk before the client hears "success", so an acknowledged write survives a
        // crash of the process and a loss of power alike; NORMAL still survives a crash of
        // the process (the WAL is written before the answer), not of the machine.
        // The server is the database's only user: holding its lock for good spares a pair of
        // file-lock calls on every read (and the shared-memory index of WAL), which is most
        // of what a cached poll costs the database. A second server on the same folder finds
        // the database locked and refuses to start.
        run(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE"));
        const QString mode = scalar(QStringLiteral("PRAGMA journal_mode=WAL")).toString();
        if (mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
            *error = QStringLiteral("SQLite refused WAL mode (got %1)").arg(mode);
            return false;
        }
        run(m_durableCommits ? QStringLiteral("PRAGMA synchronous=FULL")
                             : QStringLiteral("PRAGMA synchronous=NORMAL"));
        run(QStringLiteral("PRAGMA foreign_keys=ON"));

        const auto &steps = migrations();
        for (int version = schemaVersion(); version < steps.size(); ++version) {
            Transaction tx(*this);
            for (const QString &sql : steps[version]) {
                QSqlQuery query(m_db);
                if (!query.exec(sql)) {
                    throw DbError(describe(query.lastError()).toStdString());
                }
            }
            QSqlQuery bump(m_db);
            // PRAGMA takes no bound values; the number comes from our own list, not from input.
            if (!bump.exec(QStringLiteral("PRAGMA user_version=%1").arg(version + 1))) {
                throw DbError(describe(bump.lastError()).toStdString());
            }
            tx.commit();
        }
    } catch (const DbError &e) {
        *error = QString::fromStdString(e.what());
        return false;
    }
    return true;
}

void Database::close()
{
    m_statements.clear();
    if (m_db.isValid()) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

QSqlQuery &Database::run(const QString &sql, std::initializer_list<QVariant> values)
{
    auto it = m_statements.find(sql);
    if (it == m_statements.end()) {
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        if (!query.prepare(sql)) {
            throw DbError(describe(query.lastError()).toStdString());
        }
        it = m_statements.insert(sql, query);
    }
    QSqlQuery &query = it.value();
    query.finish();
    int index = 0;
    for (const QVariant &value : values) {
        query.bindValue(index++, value);
    }
    if (!query.exec()) {
        throw DbError(describe(query.lastError()).toStdString());
    }
    return query;
}

QVariant Database::scalar(const QString &sql, std::initializer_list<QVariant> values)
{
    QSqlQuery &query = run(sql, values);
    QVariant result;
    if (query.next()) {
        result = query.value(0);
    }
    query.finish();
    return result;
}

qint64 Database::lastInsertId(const QSqlQuery &query) const
{
    return query.lastInsertId().toLongLong();
}

void Database::begin()
{
    if (!m_db.transaction()) {
        throw DbError(describe(m_db.lastError()).toStdString());
    }
}

void Database::commit()
{
    if (!m_db.commit()) {
        throw DbError(describe(m_db.lastError()).toStdString());
    }
}

void Database::rollback()
{
    m_db.rollback();
}

int Database::schemaVersion()
{
    return scalar(QStringLiteral("PRAGMA user_version")).toInt();
}

} // namespace zelto::server::store
