#include "messenger/login_throttle.h"

#include "store/database.h"

namespace zelto::server::messenger {

namespace {
constexpr int MaxTrackedKeys = 100'000;
}

LoginThrottle::LoginThrottle(int freeFailures, std::chrono::milliseconds baseDelay,
                             std::chrono::milliseconds maxDelay, std::function<qint64()> clock,
                             store::Database *shared, QString scope)
    : m_freeFailures(freeFailures), m_baseDelay(baseDelay.count()), m_maxDelay(maxDelay.count()),
      m_clock(std::move(clock)), m_shared(shared), m_scope(std::move(scope))
{}

QString LoginThrottle::pairKey(const QString &login, const QHostAddress &from)
{
    return login.toLower() + QLatin1Char('\n') + from.toString();
}

QString LoginThrottle::sharedScope(Table table) const
{
    static const char *const names[TableCount] = {"pair", "address", "login"};
    return m_scope + QLatin1Char(':') + QLatin1String(names[table]);
}

qint64 LoginThrottle::remaining(Table table, const QString &key) const
{
    qint64 blockedUntil = 0;
    if (m_shared) {
        blockedUntil = m_shared
                           ->scalar(QStringLiteral("SELECT blocked_until FROM login_throttle"
                                                   " WHERE scope = ? AND key = ?"),
                                    {sharedScope(table), key})
                           .toLongLong();
    } else {
        const auto it = m_tables[table].constFind(key);
        blockedUntil = it == m_tables[table].constEnd() ? 0 : it->blockedUntil;
    }
    return qMax<qint64>(0, blockedUntil - m_clock());
}

bool LoginThrottle::contains(Table table, const QString &key) const
{
    if (m_shared) {
        return m_shared
            ->scalar(QStringLiteral("SELECT 1 FROM login_throttle WHERE scope = ? AND key = ?"),
                     {sharedScope(table), key})
            .isValid();
    }
    return m_tables[table].contains(key);
}

void LoginThrottle::forget(Table table, const QString &key)
{
    if (m_shared) {
        m_shared->run(QStringLiteral("DELETE FROM login_throttle WHERE scope = ? AND key = ?"),
                      {sharedScope(table), key});
    } else {
        m_tables[table].remove(key);
    }
}

qint64 LoginThrottle::waitFor(const QString &login, const QHostAddress &from) const
{
    const QString pair = pairKey(login, from);
    qint64 wait = remaining(Pairs, pair);
    if (!from.isNull()) {
        wait = qMax(wait, remaining(Addresses, from.toString()));
        // A login under attack from elsewhere: only addresses that have failed for it wait.
        if (contains(Pairs, pair)) {
            wait = qMax(wait, remaining(Logins, login.toLower()));
        }
    }
    return wait;
}

qint64 LoginThrottle::delayAfter(int failures, int freeFailures) const
{
    const int over = failures - freeFailures;
    if (over < 0) {
        return -1;
    }
    return over >= 30 ? m_maxDelay : qMin(m_maxDelay, m_baseDelay << over);
}

void LoginThrottle::fail(Table table, const QString &key, int freeFailures)
{
    if (m_shared) {
        failShared(table, key, freeFailures);
        return;
    }
    QHash<QString, Entry> &entries = m_tables[table];
    if (entries.size() >= MaxTrackedKeys) {
        // Forget the oldest state wholesale rather than grow without bound under a spray of
        // made-up logins or addresses; the worst case is a fresh allowance of free attempts.
        entries.clear();
    }
    Entry &entry = entries[key];
    const qint64 now = m_clock();
    if (entry.failures > 0 && now - entry.lastFailure > m_maxDelay) {
        entry = Entry{};
    }
    entry.lastFailure = now;
    ++entry.failures;
    const qint64 delay = delayAfter(entry.failures, freeFailures);
    if (delay >= 0) {
        entry.blockedUntil = now + delay;
    }
}

void LoginThrottle::failShared(Table table, const QString &key, int freeFailures)
{
    const qint64 now = m_clock();
    // One statement counts the failure, so two instances failing the same key at once both
    // count; a count quiet for the maximum delay starts again from one.
    QSqlQuery &q = m_shared->run(
        QStringLiteral(
            "INSERT INTO login_throttle (scope, key, failures, blocked_until, last_failure)"
            " VALUES (?, ?, 1, 0, ?) ON CONFLICT (scope, key) DO UPDATE SET"
            " failures = CASE WHEN excluded.last_failure - login_throttle.last_failure > ?"
            " THEN 1 ELSE login_throttle.failures + 1 END,"
            " blocked_until = CASE WHEN excluded.last_failure - login_throttle.last_failure > ?"
            " THEN 0 ELSE login_throttle.blocked_until END,"
            " last_failure = excluded.last_failure RETURNING failures"),
        {sharedScope(table), key, now, m_maxDelay, m_maxDelay});
    const int failures = q.next() ? q.value(0).toInt() : 1;
    q.finish();
    const qint64 delay = delayAfter(failures, freeFailures);
    if (delay >= 0) {
        m_shared->run(QStringLiteral("UPDATE login_throttle SET blocked_until = ?"
                                     " WHERE scope = ? AND key = ? AND blocked_until < ?"),
                      {now + delay, sharedScope(table), key, now + delay});
    }
    // Counts quiet for the maximum delay would start again from zero anyway: drop them now and
    // then, so a spray of made-up logins does not fill the table.
    if (++m_failuresSinceSweep >= 256) {
        m_failuresSinceSweep = 0;
        m_shared->run(QStringLiteral("DELETE FROM login_throttle WHERE last_failure < ?"),
                      {now - m_maxDelay});
    }
}

void LoginThrottle::recordFailure(const QString &login, const QHostAddress &from)
{
    const QString pair = pairKey(login, from);
    // A clean address that fails while the login is in back-off has had its one try.
    const bool loginBlocked = !from.isNull() && remaining(Logins, login.toLower()) > 0;
    fail(Pairs, pair, loginBlocked ? 0 : m_freeFailures);
    if (!from.isNull()) {
        fail(Addresses, from.toString(), m_freeFailures * AddressAllowanceFactor);
        fail(Logins, login.toLower(), m_freeFailures);
    }
}

void LoginThrottle::recordSuccess(const QString &login, const QHostAddress &from)
{
    forget(Pairs, pairKey(login, from));
    if (!from.isNull()) {
        // The owner is in: the guessing elsewhere no longer needs to hold back their other
        // devices. The guessers' own pairs and addresses keep their back-off.
        forget(Logins, login.toLower());
    }
}

} // namespace zelto::server::messenger
