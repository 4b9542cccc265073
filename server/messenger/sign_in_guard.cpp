#include "messenger/sign_in_guard.h"

#include <QList>
#include <QPromise>
#include <QThreadPool>

#include <tuple>

namespace zelto::server::messenger {

namespace {
constexpr int MaxTrackedAddresses = 100'000;
}

struct SignInGuard::Entry
{
    enum class Status { Waiting, Running, Displaced, Released };

    QString address;
    qint64 tag = 0; // the round in which this hash is due
    qint64 seq = 0; // arrival order within a round
    Status status = Status::Waiting;
    QPromise<void> turn;
};

struct SignInGuard::State
{
    int maxPending = 16;
    int maxPerAddress = 2;
    int maxRunning = 1;

    int pending = 0; // waiting and running
    int running = 0;
    QHash<QString, int> perAddress;
    // Waiting, in the order they are to start: by tag, then by arrival.
    QList<std::shared_ptr<Entry>> waiting;
    // The round of the hash started last; each address's next round (when later than that)
    // and when its last hash started (a count of hashes started).
    struct History
    {
        qint64 nextRound = 0;
        qint64 lastStart = -1;
    };
    qint64 round = 0;
    qint64 starts = 0;
    QHash<QString, History> history;
    qint64 arrivals = 0;

    void forget(Entry &entry)
    {
        --pending;
        const auto it = perAddress.find(entry.address);
        if (it != perAddress.end() && --*it <= 0) {
            perAddress.erase(it);
        }
        if (pending == 0) {
            // Nobody waits: what addresses had before is of no account any more.
            history.clear();
        }
    }

    void start(Entry &entry)
    {
        entry.status = Entry::Status::Running;
        ++running;
        round = qMax(round, entry.tag);
        history[entry.address].lastStart = ++starts;
        entry.turn.finish();
    }

    void startWaiting()
    {
        while (running < maxRunning && !waiting.isEmpty()) {
            const std::shared_ptr<Entry> next = waiting.takeFirst();
            start(*next);
        }
    }

    void insertWaiting(std::shared_ptr<Entry> entry)
    {
        auto at = waiting.end();
        while (at != waiting.begin() && (*(at - 1))->tag > entry->tag) {
            --at;
        }
        waiting.insert(at, std::move(entry));
    }

    // The waiting place a newcomer due in `tag`, whose address holds `held` and last started
    // a hash at `lastStart`, may take: one due in a later round, or one in the same round from
    // an address that would still hold more than the newcomer's, or that holds more and was
    // served more lately. Of those, the last to start from the address holding the most.
    std::shared_ptr<Entry> displaceable(qint64 tag, int held, qint64 lastStart) const
    {
        std::shared_ptr<Entry> best;
        int bestHeld = 0;
        qint64 bestLast = 0;
        for (const auto &entry : waiting) {
            const int theirs = perAddress.value(entry->address);
            const qint64 theirLast = history.value(entry->address).lastStart;
            const bool better =
                entry->tag > tag ||
                (entry->tag == tag &&
                 (theirs > held + 1 || (theirs > held && theirLast > lastStart)));
            if (!better) {
                continue;
            }
            const auto key = std::make_tuple(entry->tag, theirs, theirLast, entry->seq);
            if (!best || key > std::make_tuple(best->tag, bestHeld, bestLast, best->seq)) {
                best = entry;
                bestHeld = theirs;
                bestLast = theirLast;
            }
        }
        return best;
    }
};

SignInGuard::Permit::Permit(std::shared_ptr<State> state, std::shared_ptr<Entry> entry)
    : m_state(std::move(state)), m_entry(std::move(entry))
{}

SignInGuard::Permit::~Permit()
{
    if (!m_state) {
        return; // moved from
    }
    State &state = *m_state;
    Entry &entry = *m_entry;
    switch (entry.status) {
    case Entry::Status::Waiting:
        state.waiting.removeOne(m_entry);
        state.forget(entry);
        break;
    case Entry::Status::Running:
        --state.running;
        state.forget(entry);
        state.startWaiting();
        break;
    case Entry::Status::Displaced:
    case Entry::Status::Released:
        break;
    }
    entry.status = Entry::Status::Released;
    if (!entry.turn.future().isFinished()) {
        entry.turn.finish();
    }
}

QFuture<void> SignInGuard::Permit::turn() const
{
    return m_entry->turn.future();
}

bool SignInGuard::Permit::running() const
{
    return m_entry->status == Entry::Status::Running;
}

SignInGuard::SignInGuard(Limits limits, std::function<qint64()> clock)
    : m_limits(limits), m_clock(std::move(clock)), m_state(std::make_shared<State>())
{
    m_state->maxPending = qMax(1, limits.maxPendingHashes);
    m_state->maxPerAddress = qMax(1, limits.maxPendingPerAddress);
    m_state->maxRunning = limits.maxRunning > 0
                              ? limits.maxRunning
                              : qMax(1, QThreadPool::globalInstance()->maxThreadCount());
}

SignInGuard::~SignInGuard()
{
    // The permits outlive the guard (they share its state); those still waiting are let go.
    const auto waiting = std::exchange(m_state->waiting, {});
    for (const auto &entry : waiting) {
        entry->status = Entry::Status::Displaced;
        m_state->forget(*entry);
        entry->turn.finish();
    }
}

std::optional<SignInGuard::Permit> SignInGuard::admit(const QHostAddress &from, Refusal *why)
{
    State &state = *m_state;
    const QString address = from.toString();
    const int held = state.perAddress.value(address);
    const State::History past = state.history.value(address);
    const qint64 tag = qMax(state.round, past.nextRound);
    Refusal refusal = Refusal::None;
    std::shared_ptr<Entry> displaced;
    if (held >= state.maxPerAddress) {
        refusal = Refusal::AddressBusy;
    } else if (state.pending >= state.maxPending) {
        displaced = state.displaceable(tag, held, past.lastStart);
        if (!displaced) {
            refusal = Refusal::ServerBusy;
        }
    }
    if (why) {
        *why = refusal;
    }
    if (refusal != Refusal::None) {
        return std::nullopt;
    }
    if (displaced) {
        // Its caller is answered at once that the server is busy, and its address is not
        // counted as served for it.
        state.waiting.removeOne(displaced);
        displaced->status = Entry::Status::Displaced;
        const auto theirs = state.history.find(displaced->address);
        if (theirs != state.history.end() && theirs->nextRound == displaced->tag + 1) {
            theirs->nextRound = displaced->tag;
        }
        state.forget(*displaced);
        displaced->turn.finish();
    }
    if (state.history.size() >= MaxTrackedAddresses) {
        // Of an address due no later than the current round, only when it last started is
        // lost: it then counts as one not served lately.
        for (auto it = state.history.begin(); it != state.history.end();) {
            it = it->nextRound <= state.round && !state.perAddress.contains(it.key())
                     ? state.history.erase(it)
                     : std::next(it);
        }
        if (state.history.size() >= MaxTrackedAddresses) {
            state.history.clear();
        }
    }
    state.history[address].nextRound = tag + 1;
    auto entry = std::make_shared<Entry>();
    entry->address = address;
    entry->tag = tag;
    entry->seq = ++state.arrivals;
    entry->turn.start();
    ++state.pending;
    ++state.perAddress[address];
    if (state.running < state.maxRunning && state.waiting.isEmpty()) {
        state.start(*entry);
    } else {
        state.insertWaiting(entry);
    }
    return Permit(m_state, std::move(entry));
}

bool SignInGuard::allowRegistration(const QHostAddress &from)
{
    const qint64 now = m_clock();
    if (m_registrations.size() >= MaxTrackedAddresses) {
        m_registrations.clear();
    }
    Window &window = m_registrations[from.toString()];
    if (window.count == 0 || now - window.start >= m_limits.registrationWindowMs) {
        window = Window{now, 0};
    }
    if (window.count >= m_limits.registrationsPerAddress) {
        return false;
    }
    ++window.count;
    return true;
}

int SignInGuard::pendingHashes() const
{
    return m_state->pending;
}

int SignInGuard::runningHashes() const
{
    return m_state->running;
}

} // namespace zelto::server::messenger
