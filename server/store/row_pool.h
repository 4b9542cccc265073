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
struct pg_conn;

namespace zelto::server::store {

// PostgreSQL sessions of their own for the one-row reads every request makes (the session of a
// token, a membership), run without blocking the server's one thread: a statement is sent on a
// free session in non-blocking mode and the caller's coroutine sleeps until the session's
// socket has the answer, so the event loop keeps serving meanwhile and several statements run
// at once on the PostgreSQL server. When every session is busy, callers wait their turn in a
// bounded first-come queue. Each statement is prepared once per session. A session found lost
// is opened again before its next statement (after a failed attempt, not for a few seconds),
// and a read cut off by a lost session is run once more on the new one. Writes and
// transactions stay on the main connection.
class RowPool
{
public:
    // Callers waiting for a free session at most; more fail at once (the database is far
    // behind, and a quick error is kinder than an ever longer wait).
    static constexpr int MaxQueued = 4096;

    RowPool(DatabaseAddress address, int size);
    // Callers still waiting are never resumed: their coroutines stay asleep and are not
    // touched again. failAll() first wakes them with an error where they can still run.
    ~RowPool();
    RowPool(const RowPool &) = delete;
    RowPool &operator=(const RowPool &) = delete;

    // Opens every session (blocking, at start); false with a readable reason.
    bool open(QString *error);

    // The one row of the statement, as Database::row() gives it; throws DbError.
    QCoro::Task<std::optional<QVariantList>> row(QString sql, QVariantList values);

    // Every caller waiting or in flight resumes with a DbError carrying `why` (shutdown).
    void failAll(const QString &why);

    int size() const { return int(m_slots.size()); }
    int busy() const;
    int queued() const { return int(m_queue.size()); }
    // The PostgreSQL server's process ids of the open sessions (for the tests).
    QList<int> backendPids() const;

private:
    struct Op;
    struct Slot;
    struct Wait;

    void submit(const std::shared_ptr<Op> &op);
    void start(Slot &slot, std::shared_ptr<Op> op);
    bool connect(Slot &slot, QString *error);
    void drop(Slot &slot);
    void sendExecute(Slot &slot, const QByteArray &name);
    void flush(Slot &slot);
    void readable(Slot &slot);
    void writable(Slot &slot);
    // Reads what has arrived: the end of a preparation sends the statement, the end of the
    // statement finishes it.
    void collect(Slot &slot);
    // The session failed under the statement: retried once on a new session, else failed.
    void lost(Slot &slot, const QString &why);
    void finish(Slot &slot, std::optional<QVariantList> row, std::optional<DbError> error);
    void complete(const std::shared_ptr<Op> &op, std::optional<QVariantList> row,
                  std::optional<DbError> error);
    void startNext(Slot &slot);
    // Resumes the callers whose statements have finished.
    void wake();

    DatabaseAddress m_address;
    std::vector<std::unique_ptr<Slot>> m_slots;
    std::deque<std::shared_ptr<Op>> m_queue;
    std::deque<std::shared_ptr<Op>> m_ready;
    QElapsedTimer m_sinceFailedConnect;
};

} // namespace zelto::server::store
