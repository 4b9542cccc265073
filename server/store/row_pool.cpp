#include "store/row_pool.h"

#include "store/pq_values.h"

#include <QSocketNotifier>

#include <utility>

namespace zelto::server::store {

namespace {
constexpr qint64 ReconnectIntervalMs = 2'000;
}

struct RowPool::Op
{
    QString sql;
    QVariantList values;
    std::coroutine_handle<> waiter;
    bool done = false;
    // The caller's coroutine is gone: nothing is resumed, a statement not yet sent is skipped.
    bool abandoned = false;
    // Run once more already, after a session was lost under it.
    bool retried = false;
    std::optional<QVariantList> row;
    std::optional<DbError> error;
};

struct RowPool::Slot
{
    PGconn *conn = nullptr;
    QSocketNotifier *readNotifier = nullptr;
    QSocketNotifier *writeNotifier = nullptr;
    // SQL to the name it is prepared under on this session.
    QHash<QString, QByteArray> prepared;
    std::shared_ptr<Op> op;
    // The statement in flight is the preparation of op's SQL, under this name.
    bool preparing = false;
    QByteArray preparingName;
    // The first result of what is in flight; the rest (there is none for one statement) dropped.
    PGresult *result = nullptr;
};

// Held in the caller's coroutine frame while it sleeps: if that frame goes away first, the
// operation learns it and resumes nobody.
struct RowPool::Wait
{
    std::shared_ptr<Op> op;

    bool await_ready() const noexcept { return op->done; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { op->waiter = handle; }
    void await_resume() const noexcept {}
    ~Wait()
    {
        if (op && !op->done) {
            op->abandoned = true;
            op->waiter = {};
        }
    }
};

RowPool::RowPool(DatabaseAddress address, int size) : m_address(std::move(address))
{
    for (int i = 0; i < size; ++i) {
        m_slots.push_back(std::make_unique<Slot>());
    }
}

RowPool::~RowPool()
{
    for (auto &slot : m_slots) {
        drop(*slot);
        slot->op.reset();
    }
    m_queue.clear();
    m_ready.clear();
}

bool RowPool::open(QString *error)
{
    for (auto &slot : m_slots) {
        if (!connect(*slot, error)) {
            *error = QStringLiteral("a pooled database connection: ") + *error;
            return false;
        }
    }
    return true;
}

bool RowPool::connect(Slot &slot, QString *error)
{
    const QByteArray host = m_address.host.toUtf8(), port = QByteArray::number(m_address.port),
                     user = m_address.user.toUtf8(), name = m_address.name.toUtf8(),
                     password = m_address.password.toUtf8(), ssl = m_address.sslMode.toUtf8();
    std::vector<const char *> keys, values;
    const auto add = [&](const char *key, const QByteArray &value) {
        if (!value.isEmpty()) {
            keys.push_back(key);
            values.push_back(value.constData());
        }
    };
    add("host", host);
    add("port", port);
    add("user", user);
    add("dbname", name);
    // Empty: libpq's own PGPASSWORD and password file.
    add("password", password);
    add("sslmode", ssl);
    static const QByteArray application("zelto-server"), timeout("5"),
        // Set at the start of the session, without a round trip of its own. The statements are
        // few and fixed, each an index lookup whatever its values: one plan per statement and
        // session, not a new one per execution.
        options("-c plan_cache_mode=force_generic_plan -c client_min_messages=warning");
    add("application_name", application);
    add("connect_timeout", timeout);
    add("options", options);
    keys.push_back(nullptr);
    values.push_back(nullptr);

    PGconn *conn = PQconnectdbParams(keys.data(), values.data(), 0);
    if (PQstatus(conn) != CONNECTION_OK || PQsetnonblocking(conn, 1) != 0) {
        // libpq's messages name the server and the user, never the password.
        *error = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
        if (error->isEmpty()) {
            *error = QStringLiteral("the database refused the connection");
        }
        PQfinish(conn);
        return false;
    }
    slot.conn = conn;
    slot.prepared.clear();
    slot.readNotifier = new QSocketNotifier(PQsocket(conn), QSocketNotifier::Read);
    slot.writeNotifier = new QSocketNotifier(PQsocket(conn), QSocketNotifier::Write);
    slot.writeNotifier->setEnabled(false);
    Slot *s = &slot;
    QObject::connect(slot.readNotifier, &QSocketNotifier::activated, slot.readNotifier,
                     [this, s] { readable(*s); });
    QObject::connect(slot.writeNotifier, &QSocketNotifier::activated, slot.writeNotifier,
                     [this, s] { writable(*s); });
    return true;
}

void RowPool::drop(Slot &slot)
{
    // Deleted later: this may run inside one of their own signals.
    for (QSocketNotifier *notifier : {slot.readNotifier, slot.writeNotifier}) {
        if (notifier) {
            notifier->setEnabled(false);
            QObject::disconnect(notifier, nullptr, nullptr, nullptr);
            notifier->deleteLater();
        }
    }
    slot.readNotifier = slot.writeNotifier = nullptr;
    PQclear(std::exchange(slot.result, nullptr));
    if (slot.conn) {
        PQfinish(std::exchange(slot.conn, nullptr));
    }
    slot.prepared.clear();
    slot.preparing = false;
}

int RowPool::busy() const
{
    int n = 0;
    for (const auto &slot : m_slots) {
        n += slot->op ? 1 : 0;
    }
    return n;
}

QList<int> RowPool::backendPids() const
{
    QList<int> pids;
    for (const auto &slot : m_slots) {
        if (slot->conn && PQstatus(slot->conn) == CONNECTION_OK) {
            pids.append(PQbackendPID(slot->conn));
        }
    }
    return pids;
}

QCoro::Task<std::optional<QVariantList>> RowPool::row(QString sql, QVariantList values)
{
    auto op = std::make_shared<Op>();
    op->sql = std::move(sql);
    op->values = std::move(values);
    submit(op);
    {
        Wait wait{op};
        co_await wait;
    }
    // Nothing of the pool is touched from here on: it may be gone by now.
    if (op->error) {
        throw *op->error;
    }
    co_return std::move(op->row);
}

void RowPool::submit(const std::shared_ptr<Op> &op)
{
    for (auto &slot : m_slots) {
        if (!slot->op) {
            start(*slot, op);
            startNext(*slot);
            wake();
            return;
        }
    }
    if (int(m_queue.size()) >= MaxQueued) {
        complete(op, std::nullopt,
                 DbError(QStringLiteral("too many statements wait for a database connection")));
        return;
    }
    m_queue.push_back(op);
}

void RowPool::start(Slot &slot, std::shared_ptr<Op> op)
{
    slot.op = std::move(op);
    if (!slot.conn || PQstatus(slot.conn) == CONNECTION_BAD) {
        drop(slot);
        // A failed attempt may have waited for the connect timeout on the event loop: after
        // one, statements fail at once for a few seconds instead of each waiting again.
        if (m_sinceFailedConnect.isValid() &&
            m_sinceFailedConnect.elapsed() < ReconnectIntervalMs) {
            finish(slot, std::nullopt,
                   DbError(QStringLiteral(
                       "the database connection was lost; trying again shortly")));
            return;
        }
        QString error;
        if (!connect(slot, &error)) {
            m_sinceFailedConnect.start();
            finish(slot, std::nullopt, DbError(error));
            return;
        }
        m_sinceFailedConnect.invalidate();
    }
    const auto prepared = slot.prepared.constFind(slot.op->sql);
    if (prepared != slot.prepared.constEnd()) {
        sendExecute(slot, *prepared);
        return;
    }
    slot.preparingName = "zelto_pool_" + QByteArray::number(slot.prepared.size());
    const QByteArray text = pq::numberedPlaceholders(slot.op->sql);
    if (!PQsendPrepare(slot.conn, slot.preparingName.constData(), text.constData(),
                       int(slot.op->values.size()), nullptr)) {
        lost(slot, QString::fromUtf8(PQerrorMessage(slot.conn)).trimmed());
        return;
    }
    slot.preparing = true;
    flush(slot);
}

void RowPool::sendExecute(Slot &slot, const QByteArray &name)
{
    // libpq copies the values into its output buffer here.
    const pq::Params params(slot.op->values.constData(), slot.op->values.size());
    if (!PQsendQueryPrepared(slot.conn, name.constData(), params.count(), params.pointers.data(),
                             params.lengths.data(), params.formats.data(), 0)) {
        lost(slot, QString::fromUtf8(PQerrorMessage(slot.conn)).trimmed());
        return;
    }
    flush(slot);
}

void RowPool::flush(Slot &slot)
{
    const int pending = PQflush(slot.conn);
    if (pending < 0) {
        lost(slot, QString::fromUtf8(PQerrorMessage(slot.conn)).trimmed());
        return;
    }
    slot.writeNotifier->setEnabled(pending == 1);
}

void RowPool::writable(Slot &slot)
{
    if (slot.conn) {
        flush(slot);
    }
    if (slot.conn) {
        collect(slot);
    }
    startNext(slot);
    wake();
}

void RowPool::readable(Slot &slot)
{
    if (!slot.conn) {
        return;
    }
    if (!PQconsumeInput(slot.conn)) {
        lost(slot, QString::fromUtf8(PQerrorMessage(slot.conn)).trimmed());
    } else if (PQisnonblocking(slot.conn) && slot.writeNotifier->isEnabled()) {
        // Sending may wait for reading (libpq's rule for a full socket buffer).
        flush(slot);
    }
    if (slot.conn) {
        collect(slot);
    }
    startNext(slot);
    wake();
}

void RowPool::collect(Slot &slot)
{
    if (!slot.op) {
        // An idle session hears only of its own end (the server shut down or ended it): it is
        // opened again before its next statement.
        while (!PQisBusy(slot.conn)) {
            PGresult *stray = PQgetResult(slot.conn);
            if (!stray) {
                break;
            }
            PQclear(stray);
        }
        while (PGnotify *notice = PQnotifies(slot.conn)) {
            PQfreemem(notice);
        }
        if (PQstatus(slot.conn) == CONNECTION_BAD) {
            drop(slot);
        }
        return;
    }
    while (slot.op && slot.conn && !PQisBusy(slot.conn)) {
        PGresult *result = PQgetResult(slot.conn);
        if (result) {
            if (!slot.result) {
                slot.result = result;
            } else {
                PQclear(result);
            }
            continue;
        }
        // Every result of what was sent is in.
        const pq::ResultGuard done{std::exchange(slot.result, nullptr)};
        const ExecStatusType status = done.result ? PQresultStatus(done.result) : PGRES_FATAL_ERROR;
        const bool ok = slot.preparing ? status == PGRES_COMMAND_OK : status == PGRES_TUPLES_OK;
        if (!ok) {
            if (PQstatus(slot.conn) == CONNECTION_BAD) {
                lost(slot, QString::fromUtf8(pq::failure(done.result, slot.conn).what()));
            } else {
                slot.preparing = false;
                finish(slot, std::nullopt, pq::failure(done.result, slot.conn));
            }
            return;
        }
        if (slot.preparing) {
            slot.preparing = false;
            slot.prepared.insert(slot.op->sql, slot.preparingName);
            sendExecute(slot, slot.preparingName);
            continue;
        }
        finish(slot, pq::firstRow(done.result), std::nullopt);
        return;
    }
}

void RowPool::lost(Slot &slot, const QString &why)
{
    std::shared_ptr<Op> op = std::exchange(slot.op, nullptr);
    drop(slot);
    if (!op) {
        return;
    }
    // A read changes nothing: run once more, first in line, on a session opened again.
    if (!op->retried && !op->abandoned) {
        op->retried = true;
        m_queue.push_front(std::move(op));
        return;
    }
    complete(op, std::nullopt,
             DbError(why.isEmpty() ? QStringLiteral("the database connection was lost") : why));
}

void RowPool::finish(Slot &slot, std::optional<QVariantList> row, std::optional<DbError> error)
{
    complete(std::exchange(slot.op, nullptr), std::move(row), std::move(error));
}

void RowPool::complete(const std::shared_ptr<Op> &op, std::optional<QVariantList> row,
                       std::optional<DbError> error)
{
    if (!op) {
        return;
    }
    op->row = std::move(row);
    op->error = std::move(error);
    op->done = true;
    if (op->waiter) {
        m_ready.push_back(op);
    }
}

void RowPool::startNext(Slot &slot)
{
    while (!slot.op && !m_queue.empty()) {
        std::shared_ptr<Op> next = std::move(m_queue.front());
        m_queue.pop_front();
        if (!next->abandoned) {
            start(slot, std::move(next));
        }
    }
}

void RowPool::wake()
{
    // Last, after the pool's own state is settled: a resumed caller may run anything,
    // including another statement.
    while (!m_ready.empty()) {
        std::shared_ptr<Op> op = std::move(m_ready.front());
        m_ready.pop_front();
        if (const std::coroutine_handle<> waiter = std::exchange(op->waiter, {})) {
            waiter.resume();
        }
    }
}

void RowPool::failAll(const QString &why)
{
    for (auto &slot : m_slots) {
        if (slot->op) {
            // Its answer would arrive for nobody: the session goes with it.
            std::shared_ptr<Op> op = std::exchange(slot->op, nullptr);
            drop(*slot);
            complete(op, std::nullopt, DbError(why));
        }
    }
    while (!m_queue.empty()) {
        complete(m_queue.front(), std::nullopt, DbError(why));
        m_queue.pop_front();
    }
    wake();
}

} // namespace zelto::server::store
