#include "store/database.h"

#include "store/migrations.h"
#include "store/pq_values.h"
#include "store/row_pool.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QUrl>
#include <QUrlQuery>
#include <QVarLengthArray>

#include <atomic>
#include <vector>

#include <libpq-fe.h>
#include <sqlite3.h>

namespace zelto::server::store {

namespace {

std::atomic<int> connectionCounter{0};

// Any key: several instances that start together take turns to migrate a PostgreSQL store.
constexpr qint64 MigrationLockKey = 0x7a656c746f; // "zelto"
constexpr qint64 ReconnectIntervalMs = 2'000;

QString describe(const QSqlError &error)
{
    return error.text().isEmpty() ? QStringLiteral("unknown database error") : error.text();
}

DbError failure(const QSqlError &error)
{
    const QString code = error.nativeErrorCode();
    // 23505: PostgreSQL's unique_violation; 2067 and 1555: SQLite's extended codes for a
    // UNIQUE or PRIMARY KEY constraint, reported as the plain text where they are not enabled.
    const bool unique = code == QLatin1String("23505") || code == QLatin1String("2067") ||
                        code == QLatin1String("1555") ||
                        error.text().contains(QLatin1String("UNIQUE constraint failed"));
    return DbError(describe(error), unique);
}

using pq::boundAsNull;
using pq::ResultGuard;

} // namespace

bool DatabaseAddress::isServerUrl(const QString &location)
{
    return location.startsWith(QLatin1String("postgresql://")) ||
           location.startsWith(QLatin1String("postgres://"));
}

bool DatabaseAddress::parse(const QString &location, DatabaseAddress *out, QString *error)
{
    DatabaseAddress address;
    if (!isServerUrl(location)) {
        address.engine = Engine::Sqlite;
        address.path = location;
        *out = address;
        return true;
    }
    address.engine = Engine::Postgres;
    const QUrl url(location, QUrl::StrictMode);
    if (!url.isValid()) {
        *error = QStringLiteral("the database address is not a valid URL");
        return false;
    }
    if (!url.password().isEmpty()) {
        // Command lines are visible to every user of the machine (ps, /proc).
        *error = QStringLiteral("the database address must not hold a password: use PGPASSWORD "
                                "or --database-password-file");
        return false;
    }
    const QUrlQuery query(url);
    for (const auto &item : query.queryItems()) {
        if (item.first != QLatin1String("host") && item.first != QLatin1String("sslmode")) {
            *error = QStringLiteral("the database address has an unknown key %1").arg(item.first);
            return false;
        }
    }
    address.host = query.hasQueryItem(QStringLiteral("host"))
                       ? query.queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded)
                       : url.host();
    address.sslMode = query.queryItemValue(QStringLiteral("sslmode"), QUrl::FullyDecoded);
    address.port = url.port(5432);
    address.user = url.userName(QUrl::FullyDecoded);
    address.name = url.path(QUrl::FullyDecoded).mid(1);
    if (address.name.isEmpty() || address.name.contains(QLatin1Char('/'))) {
        *error = QStringLiteral("the database address needs a database name: "
                                "postgresql://user@host/name");
        return false;
    }
    *out = address;
    return true;
}

QString DatabaseAddress::display() const
{
    if (engine == Engine::Sqlite) {
        return path;
    }
    return QStringLiteral("postgresql://%1@%2:%3/%4").arg(user, host).arg(port).arg(name);
}

Database::Database(QString location, bool durableCommits, QString password, int rowConnections,
                   int rowPipelineDepth)
    : m_location(std::move(location)), m_durableCommits(durableCommits),
      m_rowConnections(qBound(1, rowConnections, MaxRowConnections)),
      m_rowPipelineDepth(rowPipelineDepth),
      m_connectionName(QStringLiteral("zelto-server-%1").arg(connectionCounter.fetch_add(1)))
{
    QString ignored;
    if (!DatabaseAddress::parse(m_location, &m_address, &ignored)) {
        m_address.engine = Engine::Postgres; // open() reports the reason
    }
    m_address.password = std::move(password);
}

Database::~Database()
{
    // Whatever still waits on the pool is not woken: what it would resume into may be gone.
    m_pool.reset();
    close();
}

bool Database::open(QString *error)
{
    const QString password = m_address.password;
    if (!DatabaseAddress::parse(m_location, &m_address, error)) {
        return false;
    }
    m_address.password = password;
    const bool opened =
        m_address.engine == Engine::Sqlite ? openSqlite(error) : openPostgres(error);
    if (!opened) {
        return false;
    }
    try {
        if (m_address.engine == Engine::Sqlite) {
            migrateSqlite();
        } else {
            migratePostgres();
        }
    } catch (const DbError &e) {
        *error = QString::fromStdString(e.what());
        return false;
    }
    if (m_address.engine == Engine::Postgres) {
        m_pool = std::make_unique<RowPool>(m_address, m_rowConnections,
                                           m_rowPipelineDepth > 0 ? m_rowPipelineDepth
                                                                  : RowPool::DefaultDepth);
        if (!m_pool->open(error)) {
            m_pool.reset();
            return false;
        }
    }
    return true;
}

bool Database::openSqlite(QString *error)
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_db.setDatabaseName(m_address.path);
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
        // row() talks to the driver's connection directly, which is sound only when the
        // driver uses the very SQLite library linked here (Debian's driver links the shared
        // one): a driver with a copy of its own would report its own version.
        const QVariant handle = m_db.driver() ? m_db.driver()->handle() : QVariant();
        const QString version = scalar(QStringLiteral("SELECT sqlite_version()")).toString();
        if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0 &&
            version == QLatin1String(sqlite3_libversion())) {
            m_sqlite = *static_cast<sqlite3 *const *>(handle.constData());
        }
    } catch (const DbError &e) {
        *error = QString::fromStdString(e.what());
        return false;
    }
    return true;
}

bool Database::openPostgres(QString *error)
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        *error = QStringLiteral("Qt's PostgreSQL driver is not installed (libqt6sql6-psql)");
        return false;
    }
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connectionName);
    m_db.setHostName(m_address.host);
    m_db.setPort(m_address.port);
    m_db.setUserName(m_address.user);
    m_db.setDatabaseName(m_address.name);
    // Empty: libpq falls back to PGPASSWORD and the password file.
    m_db.setPassword(m_address.password);
    QStringList options{QStringLiteral("application_name=zelto-server"),
                        QStringLiteral("connect_timeout=5")};
    if (!m_address.sslMode.isEmpty()) {
        options << QStringLiteral("sslmode=") + m_address.sslMode;
    }
    m_db.setConnectOptions(options.join(QLatin1Char(';')));
    if (!m_db.open()) {
        *error = describe(m_db.lastError());
        return false;
    }
    return startPostgresSession(error);
}

bool Database::startPostgresSession(QString *error)
{
    try {
        // Durable: the answer waits until the commit is on the PostgreSQL server's disk. Off, a
        // crash of the PostgreSQL server (not of ours) may lose the last commits, never corrupt.
        exec(m_durableCommits ? QStringLiteral("SET synchronous_commit = on")
                              : QStringLiteral("SET synchronous_commit = off"));
        exec(QStringLiteral("SET client_min_messages = warning"));
        // The statements are few and fixed, each an index lookup whatever its values: one
        // plan per statement and session, not a new one per execution.
        exec(QStringLiteral("SET plan_cache_mode = force_generic_plan"));
    } catch (const DbError &e) {
        *error = QString::fromStdString(e.what());
        return false;
    }
    return true;
}

void Database::exec(const QString &sql)
{
    QSqlQuery query(m_db);
    if (!query.exec(sql)) {
        throw failure(query.lastError());
    }
}

void Database::migrateSqlite()
{
    const auto &steps = migrations(Engine::Sqlite);
    for (int version = schemaVersion(); version < steps.size(); ++version) {
        Transaction tx(*this);
        for (const QString &sql : steps[version]) {
            exec(sql);
        }
        // PRAGMA takes no bound values; the number comes from our own list, not from input.
        exec(QStringLiteral("PRAGMA user_version=%1").arg(version + 1));
        tx.commit();
    }
}

void Database::migratePostgres()
{
    const auto &steps = migrations(Engine::Postgres);
    Transaction tx(*this);
    // Instances that start together wait here for the first one, then find nothing to do.
    run(QStringLiteral("SELECT pg_advisory_xact_lock(?)"), {MigrationLockKey}).finish();
    exec(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"));
    int version = schemaVersion();
    if (!scalar(QStringLiteral("SELECT 1 FROM schema_version")).isValid()) {
        run(QStringLiteral("INSERT INTO schema_version (version) VALUES (0)"));
    }
    for (; version < steps.size(); ++version) {
        for (const QString &sql : steps[version]) {
            exec(sql);
        }
        run(QStringLiteral("UPDATE schema_version SET version = ?"), {version + 1});
    }
    tx.commit();
}

void Database::finalizeSqliteStatements()
{
    for (sqlite3_stmt *statement : std::as_const(m_sqliteStatements)) {
        sqlite3_finalize(statement);
    }
    m_sqliteStatements.clear();
}

void Database::close()
{
    if (m_pool) {
        m_pool->failAll(QStringLiteral("the database was closed"));
        m_pool.reset();
    }
    // SQLite does not close a connection that still has statements: finalized first.
    finalizeSqliteStatements();
    m_sqlite = nullptr;
    m_statements.clear();
    m_libpqStatements.clear();
    m_libpqSession = nullptr;
    if (m_db.isValid()) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

void Database::reconnectIfLost()
{
    // The PostgreSQL server restarted, failed over, or ended the session: its prepared
    // statements are gone with it. Inside a transaction the work is lost anyway; the caller's
    // failure ends it and the next statement reconnects.
    if (m_address.engine != Engine::Postgres || m_inTransaction || !m_db.isValid() ||
        (!m_lost && m_db.isOpen())) {
        return;
    }
    // A failed attempt may have waited for the connect timeout on the event loop: after one,
    // statements fail at once for a few seconds instead of each waiting again.
    if (m_sinceFailedReconnect.isValid() &&
        m_sinceFailedReconnect.elapsed() < ReconnectIntervalMs) {
        throw DbError(QStringLiteral("the database session was lost; trying again shortly"));
    }
    m_statements.clear();
    m_libpqStatements.clear();
    m_libpqSession = nullptr;
    m_db.close();
    QString error;
    if (!m_db.open()) {
        m_sinceFailedReconnect.start();
        throw failure(m_db.lastError());
    }
    if (!startPostgresSession(&error)) {
        m_sinceFailedReconnect.start();
        m_db.close();
        throw DbError(error);
    }
    m_lost = false;
    m_sinceFailedReconnect.invalidate();
}

void Database::checkSession()
{
    if (m_address.engine != Engine::Postgres || m_inTransaction || !m_db.isValid()) {
        return;
    }
    // The driver keeps reporting an open connection after the server ended it; an unprepared
    // trivial statement tells.
    QSqlQuery probe(m_db);
    if (!probe.exec(QStringLiteral("SELECT 1"))) {
        m_lost = true;
    }
}

QSqlQuery &Database::run(const QString &sql, std::initializer_list<QVariant> values)
{
    return runValues(sql, values.begin(), qsizetype(values.size()));
}

QSqlQuery &Database::runValues(const QString &sql, const QVariant *values, qsizetype count)
{
    reconnectIfLost();
    auto it = m_statements.find(sql);
    if (it == m_statements.end()) {
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        if (!query.prepare(sql)) {
            const QSqlError error = query.lastError();
            checkSession();
            throw failure(error);
        }
        it = m_statements.insert(sql, query);
    }
    QSqlQuery &query = it.value();
    query.finish();
    ++m_statementsRun;
    for (qsizetype index = 0; index < count; ++index) {
        const QVariant &value = values[index];
        // PostgreSQL reads a boolean as TRUE/FALSE, which an integer column refuses: flags are
        // stored as 0 and 1 in both engines.
        if (value.typeId() == QMetaType::Bool) {
            query.bindValue(int(index), value.toBool() ? 1 : 0);
        } else {
            query.bindValue(int(index), value);
        }
    }
    if (!query.exec()) {
        const QSqlError error = query.lastError();
        checkSession();
        throw failure(error);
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

std::optional<QVariantList> Database::row(const QString &sql,
                                         std::initializer_list<QVariant> values)
{
    return rowValues(sql, values.begin(), qsizetype(values.size()));
}

QCoro::Task<std::optional<QVariantList>> Database::rowAsync(QString sql, QVariantList values)
{
    if (!m_pool) {
        co_return rowValues(sql, values.constData(), values.size());
    }
    ++m_statementsRun;
    // The pool's task kept in a local while it is awaited (GCC 12 ends temporaries of a
    // co_await expression too early).
    QCoro::Task<std::optional<QVariantList>> pooled = m_pool->row(std::move(sql), std::move(values));
    co_return co_await pooled;
}

QCoro::Task<QList<QVariantList>> Database::rowsAsync(QString sql, QVariantList values)
{
    if (!m_pool) {
        QSqlQuery &query = runValues(sql, values.constData(), values.size());
        QList<QVariantList> rows;
        const int columns = query.record().count();
        while (query.next()) {
            QVariantList row;
            row.reserve(columns);
            for (int i = 0; i < columns; ++i) {
                row.append(query.value(i));
            }
            rows.append(std::move(row));
        }
        query.finish();
        co_return rows;
    }
    ++m_statementsRun;
    QCoro::Task<QList<QVariantList>> pooled = m_pool->rows(std::move(sql), std::move(values));
    co_return co_await pooled;
}

void Database::failPendingRows(const QString &why)
{
    if (m_pool) {
        m_pool->failAll(why);
    }
}

std::optional<QVariantList> Database::rowValues(const QString &sql, const QVariant *values,
                                               qsizetype count)
{
    const auto viaQt = [&]() -> std::optional<QVariantList> {
        QSqlQuery &query = runValues(sql, values, count);
        if (!query.next()) {
            query.finish();
            return std::nullopt;
        }
        QVariantList row;
        const int columns = query.record().count();
        row.reserve(columns);
        for (int i = 0; i < columns; ++i) {
            row.append(query.value(i));
        }
        query.finish();
        return row;
    };
    if (m_address.engine != Engine::Postgres) {
        return m_sqlite ? sqliteRow(sql, values, count) : viaQt();
    }
    reconnectIfLost();
    const QVariant handle = m_db.driver() ? m_db.driver()->handle() : QVariant();
    // Qt's driver hands its session out as a PGconn pointer, named after libpq's struct.
    PGconn *connection = handle.isValid() && (qstrcmp(handle.typeName(), "pg_conn*") == 0 ||
                                              qstrcmp(handle.typeName(), "PGconn*") == 0)
                             ? *static_cast<PGconn *const *>(handle.constData())
                             : nullptr;
    if (!connection) {
        return viaQt();
    }
    // Qt's driver reads its answers row by row and leaves the rest of one that was finished
    // early unread until its next statement, which first throws that rest away; so does this
    // one (a caller never reads a statement while running another: both paths share one
    // session).
    while (PQtransactionStatus(connection) == PQTRANS_ACTIVE) {
        PGresult *rest = PQgetResult(connection);
        if (!rest) {
            break;
        }
        PQclear(rest);
    }
    if (PQtransactionStatus(connection) == PQTRANS_ACTIVE) {
        return viaQt();
    }
    if (connection != m_libpqSession) {
        m_libpqStatements.clear();
        m_libpqSession = connection;
    }
    auto prepared = m_libpqStatements.constFind(sql);
    if (prepared == m_libpqStatements.constEnd()) {
        const QByteArray name = "zelto_row_" + QByteArray::number(m_libpqStatements.size());
        const QByteArray text = pq::numberedPlaceholders(sql);
        ResultGuard made{PQprepare(connection, name.constData(), text.constData(), int(count),
                                   nullptr)};
        if (PQresultStatus(made.result) != PGRES_COMMAND_OK) {
            const DbError error = pq::failure(made.result, connection);
            checkSession();
            throw error;
        }
        prepared = m_libpqStatements.insert(sql, name);
    }
    const pq::Params params(values, count);
    ++m_statementsRun;
    ResultGuard result{PQexecPrepared(connection, prepared->constData(), params.count(),
                                      params.pointers.data(), params.lengths.data(),
                                      params.formats.data(), 0)};
    if (PQresultStatus(result.result) != PGRES_TUPLES_OK) {
        const DbError error = pq::failure(result.result, connection);
        if (PQstatus(connection) == CONNECTION_BAD) {
            m_lost = true;
        } else {
            checkSession();
        }
        throw error;
    }
    return pq::firstRow(result.result);
}

std::optional<QVariantList> Database::sqliteRow(const QString &sql, const QVariant *values,
                                               qsizetype count)
{
    const auto failed = [this]() {
        const int code = sqlite3_extended_errcode(m_sqlite);
        return DbError(QString::fromUtf8(sqlite3_errmsg(m_sqlite)),
                       code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY);
    };
    auto it = m_sqliteStatements.constFind(sql);
    if (it == m_sqliteStatements.constEnd()) {
        sqlite3_stmt *made = nullptr;
        const QByteArray text = sql.toUtf8();
        // Kept for the connection's life; SQLite prepares it again by itself after a change
        // of the schema.
        if (sqlite3_prepare_v3(m_sqlite, text.constData(), int(text.size()),
                               SQLITE_PREPARE_PERSISTENT, &made, nullptr) != SQLITE_OK ||
            !made) {
            sqlite3_finalize(made);
            throw failed();
        }
        it = m_sqliteStatements.insert(sql, made);
    }
    sqlite3_stmt *statement = it.value();
    if (sqlite3_bind_parameter_count(statement) != int(count)) {
        throw DbError(QStringLiteral("the statement takes %1 values, %2 given")
                          .arg(sqlite3_bind_parameter_count(statement))
                          .arg(count));
    }
    // The text values bound, alive until the statement is reset.
    QVarLengthArray<QByteArray, 4> texts;
    // Reset when left, however: a statement left in the middle keeps its read transaction
    // open, and the bound values point into the caller's.
    struct Reset
    {
        sqlite3_stmt *statement;
        ~Reset()
        {
            sqlite3_reset(statement);
            sqlite3_clear_bindings(statement);
        }
    } reset{statement};
    ++m_statementsRun;
    // The values as Qt's driver binds them, so that both paths find the same rows: byte
    // arrays as blobs, whole numbers as integers, flags as 0 and 1, the rest as text. Text
    // goes in and comes out as UTF-8, the database's own encoding, which spares SQLite a
    // conversion each way.
    for (int index = 1; index <= int(count); ++index) {
        const QVariant &value = values[index - 1];
        int bound = SQLITE_OK;
        if (boundAsNull(value)) {
            bound = sqlite3_bind_null(statement, index);
        } else {
            switch (value.typeId()) {
            case QMetaType::QByteArray: {
                const QByteArray &bytes = *static_cast<const QByteArray *>(value.constData());
                bound = sqlite3_bind_blob(statement, index, bytes.constData(), int(bytes.size()),
                                          SQLITE_STATIC);
                break;
            }
            case QMetaType::Bool:
                bound = sqlite3_bind_int(statement, index, value.toBool() ? 1 : 0);
                break;
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
            case QMetaType::Long:
            case QMetaType::ULong:
            case QMetaType::Short:
            case QMetaType::UShort:
                bound = sqlite3_bind_int64(statement, index, value.toLongLong());
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                bound = sqlite3_bind_double(statement, index, value.toDouble());
                break;
            default: {
                texts.append(value.toString().toUtf8());
                const QByteArray &text = texts.back();
                bound = sqlite3_bind_text(statement, index, text.constData(), int(text.size()),
                                          SQLITE_STATIC);
                break;
            }
            }
        }
        if (bound != SQLITE_OK) {
            throw failed();
        }
    }
    const int stepped = sqlite3_step(statement);
    if (stepped == SQLITE_DONE) {
        return std::nullopt;
    }
    if (stepped != SQLITE_ROW) {
        throw failed();
    }
    QVariantList row;
    const int columns = sqlite3_column_count(statement);
    row.reserve(columns);
    for (int i = 0; i < columns; ++i) {
        switch (sqlite3_column_type(statement, i)) {
        case SQLITE_INTEGER:
            row.append(qint64(sqlite3_column_int64(statement, i)));
            break;
        case SQLITE_FLOAT:
            row.append(sqlite3_column_double(statement, i));
            break;
        case SQLITE_BLOB: {
            const void *data = sqlite3_column_blob(statement, i);
            row.append(QByteArray(static_cast<const char *>(data),
                                  sqlite3_column_bytes(statement, i)));
            break;
        }
        case SQLITE_TEXT: {
            const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(statement, i));
            row.append(QString::fromUtf8(data, sqlite3_column_bytes(statement, i)));
            break;
        }
        default:
            row.append(QVariant());
            break;
        }
    }
    // One row is all a caller of row() reads; any further one is dropped by the reset.
    return row;
}

qint64 Database::lastInsertId(QSqlQuery &query) const
{
    const qint64 id = query.next() ? query.value(0).toLongLong() : 0;
    // An unfinished INSERT keeps SQLite from committing.
    query.finish();
    if (id <= 0) {
        throw DbError(QStringLiteral("the insert returned no id"));
    }
    return id;
}

void Database::begin()
{
    reconnectIfLost();
    if (!m_db.transaction()) {
        throw failure(m_db.lastError());
    }
    m_inTransaction = true;
}

void Database::commit()
{
    m_inTransaction = false;
    if (!m_db.commit()) {
        throw failure(m_db.lastError());
    }
}

void Database::rollback()
{
    m_inTransaction = false;
    m_db.rollback();
    checkSession();
}

bool Database::ping()
{
    // A session lost since the last statement shows only when a statement fails: one more
    // try then reconnects. Reading SELECT 1 twice changes nothing.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            if (scalar(QStringLiteral("SELECT 1")).toInt() == 1) {
                return true;
            }
        } catch (const DbError &) {
        }
    }
    return false;
}

int Database::schemaVersion()
{
    if (m_address.engine == Engine::Sqlite) {
        return scalar(QStringLiteral("PRAGMA user_version")).toInt();
    }
    const QVariant version = scalar(QStringLiteral("SELECT version FROM schema_version"));
    return version.isValid() ? version.toInt() : 0;
}

} // namespace zelto::server::store
