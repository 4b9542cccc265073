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
    if (!m_auth)
        m_auth = new AuthNotifier(m_settings, m_store, this);
    return m_auth;
}

rooms::RoomsNotifier *ProviderScope::rooms()
{
    if (!m_rooms)
        m_rooms = new rooms::RoomsNotifier(m_settings, m_store, this);
    return m_rooms;
}

chat::ChatNotifier *ProviderScope::chat(const QString &code)
{
    chat::ChatNotifier *&holder = m_chats[code];
    if (!holder)
        holder = new chat::ChatNotifier(code, m_settings, m_store, m_timing.chatPollPeriod, this);
    return holder;
}

} // namespace zelto::providers
