#pragma once

#include "server_options.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>

namespace zelto::server {

namespace store {
class Database;
}
namespace http {
class HttpServer;
class TlsContext;
}
namespace gifs {
class GifSearch;
}
namespace messenger {
class Accounts;
class ApiRouter;
class EventHub;
class LoginThrottle;
class MessageCache;
class Messages;
class PasswordHasher;
class RedisBus;
class Rooms;
class SessionStore;
class SignInGuard;
class Uploads;
class VersionInfo;
struct Context;
} // namespace messenger
namespace diary {
class AnswerCache;
class DiaryRouter;
class DiarySessions;
struct DiaryContext;
} // namespace diary

// One messenger server: database, TLS, the HTTP endpoint, WebSocket events and uploads, wired
// together. main() runs one; tests run one in-process on a free port and a temporary folder.
class ZeltoServer : public QObject
{
    Q_OBJECT
public:
    explicit ZeltoServer(ServerOptions options, QObject *parent = nullptr);
    ~ZeltoServer() override;

    // Opens the database, prepares TLS and starts listening; false with a readable reason.
    bool start(QString *error);
    void stop();

    quint16 port() const;
    // The generated CA the client must trust; empty when a certificate was given.
    QString caFile() const { return m_caFile; }
    const ServerOptions &options() const { return m_options; }

    struct DemoAccount
    {
        QString login;
        QString nick;
        QString password;
    };
    static QList<DemoAccount> demoAccounts();
    // Demo accounts, a group room and a direct room with a few messages, and the diary's demo
    // school; each part does nothing when its demo accounts exist already.
    QCoro::Task<> seedDemo();

    messenger::EventHub &events() { return *m_events; }
    // The Redis connection between instances; nullptr without --redis.
    messenger::RedisBus *redisBus() { return m_bus.get(); }
    messenger::MessageCache &cache() { return *m_cache; }
    store::Database &database() { return *m_db; }
    http::HttpServer &http() { return *m_http; }
    diary::DiaryRouter &diary() { return *m_diary; }

private:
    QCoro::Task<> seedMessengerDemo();
    void onPresenceChanged(qint64 userId, bool online);

    ServerOptions m_options;
    QString m_caFile;
    std::unique_ptr<store::Database> m_db;
    std::unique_ptr<messenger::RedisBus> m_bus;
    std::unique_ptr<messenger::SessionStore> m_sessions;
    std::unique_ptr<messenger::EventHub> m_events;
    std::unique_ptr<messenger::MessageCache> m_cache;
    std::unique_ptr<messenger::Context> m_ctx;
    std::unique_ptr<messenger::PasswordHasher> m_hasher;
    std::unique_ptr<messenger::LoginThrottle> m_throttle;
    std::unique_ptr<messenger::SignInGuard> m_guard;
    std::unique_ptr<messenger::Accounts> m_accounts;
    std::unique_ptr<messenger::Rooms> m_rooms;
    std::unique_ptr<messenger::Messages> m_messages;
    std::unique_ptr<messenger::Uploads> m_uploads;
    std::unique_ptr<messenger::VersionInfo> m_version;
    std::unique_ptr<gifs::GifSearch> m_gifs;
    std::unique_ptr<messenger::LoginThrottle> m_diaryThrottle;
    std::unique_ptr<diary::DiarySessions> m_diarySessions;
    std::unique_ptr<diary::AnswerCache> m_diaryCache;
    std::unique_ptr<diary::DiaryContext> m_diaryCtx;
    std::unique_ptr<diary::DiaryRouter> m_diary;
    std::unique_ptr<messenger::ApiRouter> m_router;
    std::unique_ptr<http::TlsContext> m_tls;
    std::unique_ptr<http::HttpServer> m_http;
};

} // namespace zelto::server
