#pragma once

#include "server_options.h"

#include <memory>

namespace zelto::server::store {
class Database;
}

namespace zelto::server::messenger {

class SessionStore;
class EventHub;
class MessageCache;

// What every part of the messenger API shares: the database, the settings, the sessions, the
// WebSocket hub and the answer cache. Owned by ZeltoServer, handed to each handler.
struct Context
{
    store::Database &db;
    const ServerOptions &options;
    SessionStore &sessions;
    EventHub &events;
    MessageCache &cache;
    // Cleared when the server goes away, so that a coroutine resuming after a password hash
    // finishes does not touch a destroyed server.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    qint64 now() const { return options.clock(); }
};

} // namespace zelto::server::messenger
