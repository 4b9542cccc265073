#include "store/row_pool.h"

#include "store/pq_values.h"

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>
#include <QTimer>

#include <utility>

namespace zelto::server::store {

namespace {
constexpr qint64 ReconnectIntervalMs = 2'000;
// The Sync of a turn's statements goes out when the event loop is about to wait; a loop run
// without waiting (processEvents() in a nested loop) never says so, and this timer sends it
// instead.
constexpr int SyncFallbackMs = 1;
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
    // Its preparation failed (the statement itself then comes back aborted).
    std::optional<DbError> prepareError;
    bool many = false; // every row wanted, not just the first
    std::optional<QVariantList> row;
    QList<QVariantList> rows;
    std::optional<DbError> error;
};

// One thing sent on a session whose answer is still to come, in the order sent.
struct RowPool::Unit
{
    enum Kind { Prepare, Execute, Sync } kind = Execute;
    std::shared_ptr<Op> op; // Prepare, Execute
    PGresult *result = nullptr; // the first result; the rest (there is none) dropped
};

struct RowPool::Slot
{
    PGconn *conn = nullptr;
    QSocketNotifier *readNotifier = nullptr;
    QSocketNotifier *writeNotifier = nullptr;
    // SQL to the name it is (being) prepared under on this session.
    QHash<QString, QByteArray> prepared;
    std::deque<Unit> units;
    int names = 0; // statement names handed out on this session, never reused
    int inFlight = 0; // Execute units
    bool unsynced = false; // statements sent since the last Sync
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

RowPool::RowPool(DatabaseAddress address, int size, int depth)
    : m_address(std::move(address)), m_depth(qMax(1, depth)),
      m_syncTimer(std::make_unique<QTimer>())
{
    for (int i = 0; i < size; ++i) {
        m_slots.push_back(std::make_unique<Slot>());
    }
    // After what this turn of the event loop had to do: every request that came in together
    // has sent its statement by then. Said by the dispatcher before it waits, which costs
    // nothing more per turn; a timer armed with the first statement of a turn is the fallback.
    m_syncTimer->setSingleShot(true);
    m_syncTimer->setInterval(SyncFallbackMs);
    QObject::connect(m_syncTimer.get(), &QTimer::timeout, m_syncTimer.get(), [this] {
        if (m_syncPending) {
            syncAll();
            wake();
        }
    });
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance()) {
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, m_syncTimer.get(),
                         [this] {
                             if (m_syncPending) {
                                 syncAll();
                                 wake();
                             }
                         });
    }
}

RowPool::~RowPool()
{
    for (auto &slot : m_slots) {
        drop(*slot);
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
    if (PQstatus(conn) != CONNECTION_OK || PQsetnonblocking(conn, 1) != 0 ||
        PQenterPipelineMode(conn) != 1) {
        // libpq's messages name the server and the user, never the password.
        *error = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
        if (error->isEmpty()) {
            *error = QStringLiteral("the database refused the connection");
        }
        PQfinish(conn);
        return false;
    }
    // The server's notices (its own end of a session, say) are no one's business here: a
    // failure reaches the caller as an error.
    PQsetNoticeProcessor(conn, [](void *, const char *) {}, nullptr);
    slot.conn = conn;
    slot.prepared.clear();
    slot.names = 0;
    slot.inFlight = 0;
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
    for (Unit &unit : slot.units) {
        PQclear(unit.result);
    }
    slot.units.clear();
    slot.inFlight = 0;
    slot.unsynced = false;
    if (slot.conn) {
        PQfinish(std::exchange(slot.conn, nullptr));
    }
    slot.prepared.clear();
}

int RowPool::busy() const
{
    int n = 0;
    for (const auto &slot : m_slots) {
        n += slot->inFlight > 0 ? 1 : 0;
    }
    return n;
}

int RowPool::inFlight() const
{
    int n = 0;
    for (const auto &slot : m_slots) {
        n += slot->inFlight;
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

std::shared_ptr<RowPool::Op> RowPool::makeOp(QString sql, QVariantList values, bool many)
{
    auto op = std::make_shared<Op>();
    op->sql = std::move(sql);
    op->values = std::move(values);
    op->many = many;
    return op;
}

QCoro::Task<QList<QVariantList>> RowPool::rows(QString sql, QVariantList values)
{
    const std::shared_ptr<Op> op = makeOp(std::move(sql), std::move(values), true);
    submit(op);
    {
        Wait wait{op};
        co_await wait;
    }
    // Nothing of the pool is touched from here on: it may be gone by now.
    if (op->error) {
        throw *op->error;
    }
    co_return std::move(op->rows);
}

QCoro::Task<std::optional<QVariantList>> RowPool::row(QString sql, QVariantList values)
{
    const std::shared_ptr<Op> op = makeOp(std::move(sql), std::move(values), false);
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

RowPool::Slot *RowPool::freeSlot()
{
    // An open session with room: one already sent on during this turn, so that the turn's
    // statements go out in as few pipelines as they fit in (each pipeline is a send, and the
    // PostgreSQL server process woken for it); else the least loaded; else one to open again.
    Slot *best = nullptr;
    Slot *closed = nullptr;
    for (auto &slot : m_slots) {
        if (!slot->conn || PQstatus(slot->conn) == CONNECTION_BAD) {
            closed = closed ? closed : slot.get();
        } else if (slot->unsynced && slot->inFlight < m_depth) {
            return slot.get();
        } else if (slot->inFlight < m_depth && (!best || slot->inFlight < best->inFlight)) {
            best = slot.get();
        }
    }
    return best ? best : closed;
}

void RowPool::retryOrFail(std::shared_ptr<Op> op, const QString &why)
{
    if (op->abandoned) {
        return;
    }
    if (op->retried) {
        complete(op, nullptr,
                 DbError(why.isEmpty() ? QStringLiteral("the database connection was lost")
                                       : why));
        return;
    }
    op->retried = true;
    m_queue.push_front(std::move(op));
}

void RowPool::submit(const std::shared_ptr<Op> &op)
{
    if (m_queue.empty()) {
        if (Slot *slot = freeSlot()) {
            send(*slot, op);
            wake();
            return;
        }
    }
    if (int(m_queue.size()) >= MaxQueued) {
        complete(op, nullptr,
                 DbError(QStringLiteral("too many statements wait for a database connection")));
        return;
    }
    m_queue.push_back(op);
}

void RowPool::send(Slot &slot, std::shared_ptr<Op> op)
{
    if (!slot.conn || PQstatus(slot.conn) == CONNECTION_BAD) {
        lost(slot, {});
        // A failed attempt may have waited for the connect timeout on the event loop: after
        // one, statements fail at once for a few seconds instead of each waiting again.
        if (m_sinceFailedConnect.isValid() &&
            m_sinceFailedConnect.elapsed() < ReconnectIntervalMs) {
            complete(op, nullptr,
                     DbError(QStringLiteral(
                         "the database connection was lost; trying again shortly")));
            return;
        }
        QString error;
        if (!connect(slot, &error)) {
            m_sinceFailedConnect.start();
            complete(op, nullptr, DbError(error));
            return;
        }
        m_sinceFailedConnect.invalidate();
    }
    auto prepared = slot.prepared.constFind(op->sql);
    if (prepared == slot.prepared.constEnd()) {
        const QByteArray name = "zelto_pool_" + QByteArray::number(slot.names++);
        const QByteArray text = pq::numberedPlaceholders(op->sql);
        if (!PQsendPrepare(slot.conn, name.constData(), text.constData(),
                           int(op->values.size()), nullptr)) {
            const QString why = QString::fromUtf8(PQerrorMessage(slot.conn)).trimmed();
            lost(slot, why);
            retryOrFail(std::move(op), why);
            return;
        }
        slot.units.push_back(Unit{Unit::Prepare, op});
        prepared = slot.prepared.insert(op->sql, name);
    }
    // libpq copies the values into its output buffer here.
    const pq::Params params(op->values.constData(), op->values.size());
    if (!PQsendQueryPrepared(slot.conn, prepared->constData(), params.count(),
                             params.pointers.data(), params.lengths.data(),
                             params.formats.data(), 0)) {
        const QString why = QString::fromUtf8(PQerrorMessage(slot.conn)).trimmed();
        lost(slot, why);
        retryOrFail(std::move(op), why);
        return;
    }
    slot.units.push_back(Unit{Unit::Execute, std::move(op)});
    ++slot.inFlight;
    ++m_statementsSent;
    slot.unsynced = true;
    if (!m_syncPending) {
        m_syncPending = true;
        // Left to run out when the dispatcher sent the Sync first: stopping and starting it
        // on every turn would cost what it saves.
        if (!m_syncTimer->isActive()) {
            m_syncTimer->start();
        }
    }
}

void RowPool::syncAll()
{
    m_syncPending = false;
    for (auto &slot : m_slots) {
        if (!slot->conn || !slot->unsynced) {
            continue;
        }
        slot->unsynced = false;
        // Sends what is buffered, as far as the socket takes it.
        if (PQpipelineSync(slot->conn) != 1) {
            lost(*slot, QString::fromUtf8(PQerrorMessage(slot->conn)).trimmed());
            continue;
        }
        slot->units.push_back(Unit{Unit::Sync, nullptr});
        ++m_pipelinesSent;
        flush(*slot);
    }
    startQueued();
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
    startQueued();
    wake();
}

void RowPool::readable(Slot &slot)
{
    if (!slot.conn) {
        return;
    }
    if (!PQconsumeInput(slot.conn)) {
        lost(slot, QString::fromUtf8(PQerrorMessage(slot.conn)).trimmed());
    } else if (slot.writeNotifier->isEnabled()) {
        // Sending may wait for reading (libpq's rule for a full socket buffer).
        flush(slot);
    }
    if (slot.conn) {
        collect(slot);
    }
    startQueued();
    wake();
}

void RowPool::collect(Slot &slot)
{
    if (slot.units.empty()) {
        // An idle session hears only of its own end (the server shut down or ended it): it is
        // opened again before its next statement.
        while (PGnotify *notice = PQnotifies(slot.conn)) {
            PQfreemem(notice);
        }
        if (PQstatus(slot.conn) == CONNECTION_BAD) {
            drop(slot);
        }
        return;
    }
    while (slot.conn && !slot.units.empty() && !PQisBusy(slot.conn)) {
        PGresult *result = PQgetResult(slot.conn);
        Unit &front = slot.units.front();
        if (front.kind == Unit::Sync) {
            if (!result) {
                break;
            }
            const bool synced = PQresultStatus(result) == PGRES_PIPELINE_SYNC;
            PQclear(result);
            if (!synced) {
                lost(slot, QStringLiteral("the database answered out of order"));
                return;
            }
            slot.units.pop_front();
            continue;
        }
        if (result) {
            if (!front.result) {
                front.result = result;
            } else {
                PQclear(result);
            }
            continue;
        }
        if (!front.result) {
            // Nothing of it yet (what follows a Sync when nothing else was waiting).
            break;
        }
        // Every result of the front unit is in.
        Unit unit = std::move(front);
        slot.units.pop_front();
        settle(slot, std::move(unit));
    }
}

void RowPool::settle(Slot &slot, Unit unit)
{
    const pq::ResultGuard guard{unit.result};
    const ExecStatusType status = unit.result ? PQresultStatus(unit.result) : PGRES_FATAL_ERROR;
    if (unit.kind == Unit::Prepare) {
        if (status != PGRES_COMMAND_OK) {
            // Not made (refused, or skipped behind another's failure): made again when next
            // needed. Only a refusal is the statement's own error.
            slot.prepared.remove(unit.op->sql);
            if (status != PGRES_PIPELINE_ABORTED) {
                unit.op->prepareError = pq::failure(unit.result, slot.conn);
            }
        }
        return;
    }
    --slot.inFlight;
    if (status == PGRES_TUPLES_OK) {
        complete(unit.op, unit.result, std::nullopt);
        return;
    }
    if (unit.op->prepareError) {
        complete(unit.op, nullptr, std::move(unit.op->prepareError));
        return;
    }
    if (status == PGRES_PIPELINE_ABORTED) {
        // Another statement of the same pipeline failed before it: this one never ran.
        if (!unit.op->abandoned) {
            m_queue.push_front(std::move(unit.op));
        }
        return;
    }
    if (PQstatus(slot.conn) == CONNECTION_BAD) {
        const QString why = QString::fromUtf8(pq::failure(unit.result, slot.conn).what());
        lost(slot, why);
        retryOrFail(std::move(unit.op), why);
        return;
    }
    complete(unit.op, nullptr, pq::failure(unit.result, slot.conn));
}

void RowPool::lost(Slot &slot, const QString &why)
{
    // A read changes nothing: each runs once more, in the order they came, on a session
    // opened again.
    std::vector<std::shared_ptr<Op>> cut;
    for (const Unit &unit : slot.units) {
        if (unit.kind == Unit::Execute) {
            cut.push_back(unit.op);
        }
    }
    drop(slot);
    for (auto it = cut.rbegin(); it != cut.rend(); ++it) {
        retryOrFail(*it, why);
    }
}

void RowPool::complete(const std::shared_ptr<Op> &op, const PGresult *result,
                       std::optional<DbError> error)
{
    if (!op || op->done) {
        return;
    }
    if (result) {
        if (op->many) {
            op->rows = pq::allRows(result);
        } else {
            op->row = pq::firstRow(result);
        }
    }
    op->error = std::move(error);
    op->done = true;
    if (op->waiter) {
        m_ready.push_back(op);
    }
}

void RowPool::startQueued()
{
    while (!m_queue.empty()) {
        if (m_queue.front()->abandoned || m_queue.front()->done) {
            m_queue.pop_front();
            continue;
        }
        Slot *slot = freeSlot();
        if (!slot) {
            return;
        }
        std::shared_ptr<Op> next = std::move(m_queue.front());
        m_queue.pop_front();
        send(*slot, std::move(next));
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
        std::vector<std::shared_ptr<Op>> cut;
        for (const Unit &unit : slot->units) {
            if (unit.kind == Unit::Execute) {
                cut.push_back(unit.op);
            }
        }
        if (!cut.empty()) {
            // Their answers would arrive for nobody: the session goes with them.
            drop(*slot);
        }
        for (const auto &op : cut) {
            complete(op, nullptr, DbError(why));
        }
    }
    while (!m_queue.empty()) {
        complete(m_queue.front(), nullptr, DbError(why));
        m_queue.pop_front();
    }
    wake();
}

} // namespace zelto::server::store
