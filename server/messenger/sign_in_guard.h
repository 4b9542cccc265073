#pragma once

#include <QFuture>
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
//
// The queue is shared fairly between addresses, so that many addresses flooding it cannot
// keep anybody else out: hashes start in the order of a start tag that grows with each place
// an address was given (an address that has had nothing lately starts at the current round,
// one that keeps sending is pushed into later rounds), and when the queue is full, a caller
// whose place would come sooner than the last waiting one's takes that place (in the same
// round: one of an address holding more, or as many and served more lately); the caller that
// had it is told at once that the server is busy. A caller that has waited keeps its place
// against everyone arriving after it with the same claim, so a newcomer waits for about one
// queue's worth of hashes at most.
class SignInGuard
{
public:
    struct Limits
    {
        int maxPendingHashes = 16;
        int maxPendingPerAddress = 2;
        int registrationsPerAddress = 30;
        qint64 registrationWindowMs = 60LL * 60 * 1000;
        // Hashes running at once (the rest wait here); 0: as many as the thread pool runs.
        int maxRunning = 0;
    };

    struct State;
    struct Entry;

    // Holds one place in the hashing queue until destroyed.
    class Permit
    {
    public:
        Permit(Permit &&) noexcept = default;
        Permit &operator=(Permit &&) = delete;
        ~Permit();

        // Finished once the hash may start, or once the place was taken by a caller with a
        // better claim (then running() stays false and the caller is to be told the server is
        // busy).
        QFuture<void> turn() const;
        bool running() const;

    private:
        friend class SignInGuard;
        Permit(std::shared_ptr<State> state, std::shared_ptr<Entry> entry);
        std::shared_ptr<State> m_state;
        std::shared_ptr<Entry> m_entry;
    };

    enum class Refusal { None, AddressBusy, ServerBusy };

    SignInGuard(Limits limits, std::function<qint64()> clock);
    // Callers still waiting are told the server is busy.
    ~SignInGuard();

    // A place for one hash for a caller at this address, or why there is none. The hash may
    // start once the permit's turn() has finished with running() true.
    std::optional<Permit> admit(const QHostAddress &from, Refusal *why = nullptr);
    // Counts a registration attempt of this address; false when its allowance is used up.
    bool allowRegistration(const QHostAddress &from);
    // Places held, waiting or running.
    int pendingHashes() const;
    int runningHashes() const;

private:
    struct Window
    {
        qint64 start = 0;
        int count = 0;
    };

    Limits m_limits;
    std::function<qint64()> m_clock;
    std::shared_ptr<State> m_state;
    QHash<QString, Window> m_registrations;
};

} // namespace zelto::server::messenger
