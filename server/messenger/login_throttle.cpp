#include "messenger/login_throttle.h"

namespace zelto::server::messenger {

namespace {
constexpr int MaxTrackedLogins = 100'000;
}

LoginThrottle::LoginThrottle(int freeFailures, std::chrono::milliseconds baseDelay,
                             std::chrono::milliseconds maxDelay, std::function<qint64()> clock)
    : m_freeFailures(freeFailures), m_baseDelay(baseDelay.count()), m_maxDelay(maxDelay.count()),
      m_clock(std::move(clock))
{}

qint64 LoginThrottle::waitFor(const QString &login) const
{
    const auto it = m_entries.constFind(login.toLower());
    if (it == m_entries.constEnd()) {
        return 0;
    }
    return qMax<qint64>(0, it->blockedUntil - m_clock());
}

void LoginThrottle::recordFailure(const QString &login)
{
    if (m_entries.size() >= MaxTrackedLogins) {
        // Forget the oldest state wholesale rather than grow without bound under a spray of
        // made-up logins; the worst case is a fresh allowance of free attempts.
        m_entries.clear();
    }
    Entry &entry = m_entries[login.toLower()];
    ++entry.failures;
    const int over = entry.failures - m_freeFailures;
    if (over >= 0) {
        const qint64 delay = over >= 30 ? m_maxDelay : qMin(m_maxDelay, m_baseDelay << over);
        entry.blockedUntil = m_clock() + delay;
    }
}

void LoginThrottle::recordSuccess(const QString &login)
{
    m_entries.remove(login.toLower());
}

} // namespace zelto::server::messenger
