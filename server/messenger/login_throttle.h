#pragma once

#include <QHash>
#include <QHostAddress>
#include <QString>

#include <chrono>
#include <functional>

namespace zelto::server::store {
class Database;
}

namespace zelto::server::messenger {

// Slows down password guessing without letting the guesser lock the owner out.
//
// Failures are counted per login and address together: after a number of failed sign-ins in
// a row, each further attempt from that address for that login waits for a back-off that
// doubles up to a maximum, and attempts inside the wait are refused without looking at the
// password. Two wider counts catch what the pair misses:
//  - per address, over all logins (one address spraying many logins), with a larger allowance;
//  - per login, over all addresses (guessing spread over many addresses): while it is in
//    back-off, an address that has already failed for the login waits for it too, and a
//    clean address gets exactly one try, so the owner signing in from their own address with
//    the right password is still let through.
// A count that has seen no failure for the maximum delay starts again from zero.
// The overloads without an address treat every caller as one address: a plain per-login
// throttle, for callers that have no address to give.
// The counts live in memory, or, given a store shared by several instances, in its table
// login_throttle under `scope`, so a guesser gains nothing by spreading attempts over them.
class LoginThrottle
{
public:
    LoginThrottle(int freeFailures, std::chrono::milliseconds baseDelay,
                  std::chrono::milliseconds maxDelay, std::function<qint64()> clock,
                  store::Database *shared = nullptr, QString scope = {});

    // Milliseconds the attempt still has to wait; 0 when it may go ahead.
    qint64 waitFor(const QString &login, const QHostAddress &from) const;
    void recordFailure(const QString &login, const QHostAddress &from);
    void recordSuccess(const QString &login, const QHostAddress &from);

    qint64 waitFor(const QString &login) const { return waitFor(login, QHostAddress()); }
    void recordFailure(const QString &login) { recordFailure(login, QHostAddress()); }
    void recordSuccess(const QString &login) { recordSuccess(login, QHostAddress()); }

    // Failures an address may have over all logins before it is slowed down, as a multiple
    // of the per-login allowance.
    static constexpr int AddressAllowanceFactor = 4;

private:
    struct Entry
    {
        int failures = 0;
        qint64 blockedUntil = 0;
        qint64 lastFailure = 0;
    };

    enum Table { Pairs, Addresses, Logins, TableCount };

    void fail(Table table, const QString &key, int freeFailures);
    void failShared(Table table, const QString &key, int freeFailures);
    qint64 remaining(Table table, const QString &key) const;
    bool contains(Table table, const QString &key) const;
    void forget(Table table, const QString &key);
    qint64 delayAfter(int failures, int freeFailures) const;
    QString sharedScope(Table table) const;
    static QString pairKey(const QString &login, const QHostAddress &from);

    int m_freeFailures;
    qint64 m_baseDelay;
    qint64 m_maxDelay;
    std::function<qint64()> m_clock;
    QHash<QString, Entry> m_tables[TableCount];
    store::Database *m_shared = nullptr;
    QString m_scope;
    int m_failuresSinceSweep = 0;
};

} // namespace zelto::server::messenger
