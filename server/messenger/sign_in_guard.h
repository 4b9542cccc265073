#pragma once

#include <QHash>
#include <QHostAddress>

#include <functional>
#include <memory>
#include <optional>

namespace zelto::server::messenger {

// Keeps password hashing, the one costly thing an anonymous caller can ask for, from being
// flooded: a bounded number of hashes waits or runs at once (beyond that a caller is told to
// come back instead of queueing behind everyone), one address holds only a few of them, and
// each address may register only so many accounts in a window of time.
class SignInGuard
{
public:
    struct Limits
    {
        int maxPendingHashes = 16;
        int maxPendingPerAddress = 2;
        int registrationsPerAddress = 30;
        qint64 registrationWindowMs = 60LL * 60 * 1000;
    };

    // Holds one place in the hashing queue until destroyed.
    class Permit
    {
    public:
        Permit(Permit &&) noexcept = default;
        Permit &operator=(Permit &&) = delete;
        ~Permit();

    private:
        friend class SignInGuard;
        struct State;
        Permit(std::shared_ptr<State> state, QString address);
        std::shared_ptr<State> m_state;
        QString m_address;
    };

    enum class Refusal { None, AddressBusy, ServerBusy };

    SignInGuard(Limits limits, std::function<qint64()> clock);

    // A place for one hash for a caller at this address, or why there is none.
    std::optional<Permit> admit(const QHostAddress &from, Refusal *why = nullptr);
    // Counts a registration attempt of this address; false when its allowance is used up.
    bool allowRegistration(const QHostAddress &from);
    int pendingHashes() const;

private:
    struct Window
    {
        qint64 start = 0;
        int count = 0;
    };

    Limits m_limits;
    std::function<qint64()> m_clock;
    std::shared_ptr<Permit::State> m_state;
    QHash<QString, Window> m_registrations;
};

} // namespace zelto::server::messenger
