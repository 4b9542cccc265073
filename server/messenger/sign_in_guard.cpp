#include "messenger/sign_in_guard.h"

namespace zelto::server::messenger {

namespace {
constexpr int MaxTrackedAddresses = 100'000;
}

struct SignInGuard::Permit::State
{
    int pending = 0;
    QHash<QString, int> perAddress;
};

SignInGuard::Permit::Permit(std::shared_ptr<State> state, QString address)
    : m_state(std::move(state)), m_address(std::move(address))
{}

SignInGuard::Permit::~Permit()
{
    if (!m_state) {
        return; // moved from
    }
    --m_state->pending;
    const auto it = m_state->perAddress.find(m_address);
    if (it != m_state->perAddress.end() && --*it <= 0) {
        m_state->perAddress.erase(it);
    }
}

SignInGuard::SignInGuard(Limits limits, std::function<qint64()> clock)
    : m_limits(limits), m_clock(std::move(clock)), m_state(std::make_shared<Permit::State>())
{}

std::optional<SignInGuard::Permit> SignInGuard::admit(const QHostAddress &from, Refusal *why)
{
    const QString address = from.toString();
    Refusal refusal = Refusal::None;
    if (m_state->perAddress.value(address) >= m_limits.maxPendingPerAddress) {
        refusal = Refusal::AddressBusy;
    } else if (m_state->pending >= m_limits.maxPendingHashes) {
        refusal = Refusal::ServerBusy;
    }
    if (why) {
        *why = refusal;
    }
    if (refusal != Refusal::None) {
        return std::nullopt;
    }
    ++m_state->pending;
    ++m_state->perAddress[address];
    return Permit(m_state, address);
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

} // namespace zelto::server::messenger
