#include "core/providers/provider_scope.h"

#include "core/providers/auth_notifier.h"
#include "features/chat/providers/chat_notifier.h"
#include "features/rooms/providers/rooms_notifier.h"

namespace zelto::providers {

ProviderScope::ProviderScope(api::ServerSettings settings, platform::SecureStore *store,
                             ProviderTiming timing, QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), m_store(store), m_timing(timing)
{}

ProviderScope::~ProviderScope()
{
    for (chat::ChatNotifier *chat : std::as_const(m_chats))
        chat->dispose();
    if (m_rooms)
        m_rooms->dispose();
    // The holders are children and are deleted with the scope.
}

AuthNotifier *ProviderScope::auth()
{
    if (!m_auth) {
        m_auth = new AuthNotifier(m_settings, m_store, this);
        // The rooms list is fetched while the stored session is confirmed, so that the rooms
        // screen opens with it rather than fetching it after its first frame.
        connect(m_auth, &AuthNotifier::storedSessionFound, this, [this] { rooms()->prefetch(); });
        // Nobody signed in: the last account's list (or its failure) must not show for the next.
        connect(m_auth, &AuthNotifier::stateChanged, this, [this] {
            const AuthState &state = m_auth->state();
            if (m_rooms && !state.isLoading() && !state.hasUser())
                m_rooms->reset();
        });
    }
    return m_auth;
}

rooms::RoomsNotifier *ProviderScope::rooms()
{
    if (!m_rooms) {
        m_rooms = new rooms::RoomsNotifier(m_settings, m_store, this);
        // Every new rooms list refreshes the open chats' room records (the other user's nick,
        // avatar and presence in a direct room).
        connect(m_rooms, &rooms::RoomsNotifier::stateChanged, this, [this] {
            for (const models::Room &room : m_rooms->state().rooms()) {
                if (chat::ChatNotifier *holder = m_chats.value(room.code))
                    holder->updateRoom(room);
            }
        });
        // A room left or deleted is not polled any more.
        connect(m_rooms, &rooms::RoomsNotifier::roomRemoved, this, [this](const QString &code) {
            if (chat::ChatNotifier *holder = m_chats.value(code))
                holder->markGone();
        });
    }
    return m_rooms;
}

chat::ChatNotifier *ProviderScope::chat(const QString &code)
{
    chat::ChatNotifier *&holder = m_chats[code];
    if (holder && holder->state().isGone()) {
        // The room was left or refused earlier; opening it again (joined anew) starts afresh.
        holder->dispose();
        holder->deleteLater();
        holder = nullptr;
    }
    if (!holder) {
        rooms(); // so that its lists reach the new holder
        holder = new chat::ChatNotifier(code, m_settings, m_store, m_timing.chatPollPeriod, this);
    }
    return holder;
}

} // namespace zelto::providers
