#include "messenger/login_throttle.h"

namespace zelto::server::messenger {

namespace {
constexpr int MaxTrackedKeys = 100'000;
}

LoginThrottle::LoginThrottle(int freeFailures, std::chrono::milliseconds baseDelay,
                             std::chrono::milliseconds maxDelay, std::function<qint64()> clock)
    : m_freeFailures(freeFailures), m_baseDelay(baseDelay.count()), m_maxDelay(maxDelay.count()),
      m_clock(std::move(clock))
{}

QString LoginThrottle::pairKey(const QString &login, const QHostAddress &from)
{
    return login.toLower() + QLatin1Char('\n') + from.toString();
}

qint64 LoginThrottle::remaining(const QHash<QString, Entry> &table, const QString &key) const
{
    const auto it = table.constFind(key);
    return it == table.constEnd() ? 0 : qMax<qint64>(0, it->blockedUntil - m_clock());
}

qint64 LoginThrottle::waitFor(const QString &login, const QHostAddress &from) const
{
    const QString pair = pairKey(login, from);
    qint64 wait = remaining(m_pairs, pair);
    if (!from.isNull()) {
        wait = qMax(wait, remaining(m_addresses, from.toString()));
        // A login under attack from elsewhere: only addresses that have failed for it wait.
        if (m_pairs.contains(pair)) {
            wait = qMax(wait, remaining(m_logins, login.toLower()));
        }
    }
    return wait;
}

void LoginThrottle::fail(QHash<QString, Entry> &table, const QString &key, int freeFailures)
{
    if (table.size() >= MaxTrackedKeys) {
        // Forget the oldest state wholesale rather than grow without bound under a spray of
        // made-up logins or addresses; the worst case is a fresh allowance of free attempts.
        table.clear();
    }
    Entry &entry = table[key];
    const qint64 now = m_clock();
    if (entry.failures > 0 && now - entry.lastFailure > m_maxDelay) {
        entry = Entry{};
    }
    entry.lastFailure = now;
    ++entry.failures;
    const int over = entry.failures - freeFailures;
    if (over >= 0) {
        const qint64 delay = over >= 30 ? m_maxDelay : qMin(m_maxDelay, m_baseDelay << over);
        entry.blockedUntil = now + delay;
    }
}

void LoginThrottle::recordFailure(const QString &login, const QHostAddress &from)
{
    const QString pair = pairKey(login, from);
    // A clean address that fails while the login is in back-off has had its one try.
    const bool loginBlocked = !from.isNull() && remaining(m_logins, login.toLower()) > 0;
    fail(m_pairs, pair, loginBlocked ? 0 : m_freeFailures);
    if (!from.isNull()) {
        fail(m_addresses, from.toString(), m_freeFailures * AddressAllowanceFactor);
        fail(m_logins, login.toLower(), m_freeFailures);
    }
}

void LoginThrottle::recordSuccess(const QString &login, const QHostAddress &from)
{
    m_pairs.remove(pairKey(login, from));
    if (!from.isNull()) {
        // The owner is in: the guessing elsewhere no longer needs to hold back their other
        // devices. The guessers' own pairs and addresses keep their back-off.
        m_logins.remove(login.toLower());
    }
}

} // namespace zelto::server::messenger
