#pragma once

#include "store/database.h"

#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;
class QTimer;
struct pg_conn;
struct pg_result;

namespace zelto::server::store {

// PostgreSQL sessions of their own for the reads every request makes (the session of a token,
// a membership) and the rooms list, run without blocking the server's one thread: a statement is sent on a
// session in non-blocking mode and the caller's coroutine sleeps until the session's socket has
// the answer, so the event loop keeps serving meanwhile and several statements run at once on
// the PostgreSQL server. Each session is pipelined: the statements sent during one turn of the
// event loop go out together, closed by one Sync, and their answers come back together, so the
// PostgreSQL server process wakes once for all of them and each side makes one send and one
// receive for the lot. A statement goes to a session already sent on in this turn while it has
// room, else to the session with the fewest in flight; when every
// session has `depth` in flight, callers wait their turn in a bounded first-come queue. Each
// statement is prepared once per session. A session found lost is opened again before its next
// statement (after a failed attempt, not for a few seconds), and a read cut off by a lost
// session is run once more on the new one; a read that another one's failure cut off in the
// same pipeline runs again. Writes and transactions stay on the main connection.
class RowPool
{
public:
    // Callers waiting for a session at most; more fail at once (the database is far behind,
    // and a quick error is kinder than an ever longer wait).
    static constexpr int MaxQueued = 4096;
    // Statements in flight on one session at most.
    static constexpr int DefaultDepth = 32;

    RowPool(DatabaseAddress address, int size, int depth = DefaultDepth);
    // Callers still waiting are never resumed: their coroutines stay asleep and are not
    // touched again. failAll() first wakes them with an error where they can still run.
    ~RowPool();
    RowPool(const RowPool &) = delete;
    RowPool &operator=(const RowPool &) = delete;

    // Opens every session (blocking, at start); false with a readable reason.
    bool open(QString *error);

    // The one row of the statement, as Database::row() gives it; throws DbError.
    QCoro::Task<std::optional<QVariantList>> row(QString sql, QVariantList values);
    // Every row of the statement (values as row() reads them); throws DbError.
    QCoro::Task<QList<QVariantList>> rows(QString sql, QVariantList values);

    // Every caller waiting or in flight resumes with a DbError carrying `why` (shutdown).
    void failAll(const QString &why);

    int size() const { return int(m_slots.size()); }
    int depth() const { return m_depth; }
    // Sessions with a statement in flight, and the statements in flight on all of them.
    int busy() const;
    int inFlight() const;
    int queued() const { return int(m_queue.size()); }
    // The PostgreSQL server's process ids of the open sessions (for the tests).
    QList<int> backendPids() const;
    // Statements sent, and the pipelines (Syncs) they went out in.
    qint64 statementsSent() const { return m_statementsSent; }
    qint64 pipelinesSent() const { return m_pipelinesSent; }

private:
    struct Op;
    struct Slot;
    struct Unit;
    struct Wait;

    void submit(const std::shared_ptr<Op> &op);
    static std::shared_ptr<Op> makeOp(QString sql, QVariantList values, bool many);
    Slot *freeSlot();
    // Sends the statement on the session; false when it finished at once (an error).
    void send(Slot &slot, std::shared_ptr<Op> op);
    bool connect(Slot &slot, QString *error);
    void drop(Slot &slot);
    // Closes what was sent during this turn of the event loop with a Sync, on every session.
    void syncAll();
    void flush(Slot &slot);
    void readable(Slot &slot);
    void writable(Slot &slot);
    // Reads what has arrived and finishes the statements whose answers are in.
    void collect(Slot &slot);
    void settle(Slot &slot, Unit unit);
    // The session failed: its statements run once more on a new session, else fail.
    void lost(Slot &slot, const QString &why);
    // A statement cut off by a lost session: first in line once more, or failed if it was.
    void retryOrFail(std::shared_ptr<Op> op, const QString &why);
    void complete(const std::shared_ptr<Op> &op, const pg_result *result,
                  std::optional<DbError> error);
    void startQueued();
    // Resumes the callers whose statements have finished.
    void wake();

    DatabaseAddress m_address;
    int m_depth;
    std::vector<std::unique_ptr<Slot>> m_slots;
    std::deque<std::shared_ptr<Op>> m_queue;
    std::deque<std::shared_ptr<Op>> m_ready;
    std::unique_ptr<QTimer> m_syncTimer;
    bool m_syncPending = false; // statements sent and not yet closed by a Sync
    QElapsedTimer m_sinceFailedConnect;
    qint64 m_statementsSent = 0;
    qint64 m_pipelinesSent = 0;
};

} // namespace zelto::server::store
