#pragma once

#include "core/api/server_settings.h"
#include "core/providers/auth_notifier.h"
#include "features/chat/providers/chat_notifier.h"
#include "features/rooms/providers/rooms_notifier.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>

namespace zelto::platform {
class SecureStore;
}

namespace zelto::providers {

// Delays the holders use; tests shorten them.
struct ProviderTiming
{
    std::chrono::milliseconds chatPollPeriod = chat::ChatNotifier::DefaultPollPeriod;
};

// The container of the global state holders: the one AuthNotifier and RoomsNotifier, created on
// first read, and one ChatNotifier per room code, created on first read and kept (polling)
// until the scope is destroyed. The views reach it as the singleton Providers.
class ProviderScope : public QObject
{
    Q_OBJECT
    Q_PROPERTY(zelto::providers::AuthNotifier *auth READ auth CONSTANT)
    Q_PROPERTY(zelto::rooms::RoomsNotifier *rooms READ rooms CONSTANT)

public:
    ProviderScope(api::ServerSettings settings, platform::SecureStore *store,
                  ProviderTiming timing = {}, QObject *parent = nullptr);
    // Disposes every holder it created, chat holders included.
    ~ProviderScope() override;

    AuthNotifier *auth();
    rooms::RoomsNotifier *rooms();
    Q_INVOKABLE zelto::chat::ChatNotifier *chat(const QString &code);

    // Room codes whose chat holders exist, for diagnostics and tests.
    QStringList chatCodes() const { return m_chats.keys(); }

private:
    api::ServerSettings m_settings;
    platform::SecureStore *m_store;
    ProviderTiming m_timing;
    AuthNotifier *m_auth = nullptr;
    rooms::RoomsNotifier *m_rooms = nullptr;
    QHash<QString, chat::ChatNotifier *> m_chats;
};

} // namespace zelto::providers
