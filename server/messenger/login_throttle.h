#pragma once

#include <QHash>
#include <QString>

#include <chrono>
#include <functional>

namespace zelto::server::messenger {

// Slows down guessing of one account's password: after a number of failed sign-ins in a row
// for a login (existing or not), each further attempt must wait for a back-off that doubles
// up to a maximum; attempts inside the wait are refused without looking at the password.
class LoginThrottle
{
public:
    LoginThrottle(int freeFailures, std::chrono::milliseconds baseDelay,
                  std::chrono::milliseconds maxDelay, std::function<qint64()> clock);

    // Milliseconds the login still has to wait; 0 when an attempt may go ahead.
    qint64 waitFor(const QString &login) const;
    void recordFailure(const QString &login);
    void recordSuccess(const QString &login);

private:
    struct Entry
    {
        int failures = 0;
        qint64 blockedUntil = 0;
    };

    int m_freeFailures;
    qint64 m_baseDelay;
    qint64 m_maxDelay;
    std::function<qint64()> m_clock;
    QHash<QString, Entry> m_entries;
};

} // namespace zelto::server::messenger
