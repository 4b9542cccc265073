#pragma once

#include "core/api/server_settings.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWebSocket>

#include <chrono>
#include <functional>
#include <optional>

namespace zelto::platform {
class SecureStore;
}

namespace zelto::services {

// How long to wait before each reconnection attempt: the n-th attempt waits delaySeconds[n-1]
// seconds, and every attempt past the table waits its last entry. A "second" lasts
// secondLength, which tests shorten so they never wait the real delays.
struct ReconnectPolicy
{
    QList<int> delaySeconds = defaultDelaySeconds();
    std::chrono::milliseconds secondLength{1000};

    int delayFor(int attempt) const;
    // 2, 4, 8 and 16 seconds for the first four attempts, then 30 seconds without limit.
    static QList<int> defaultDelaySeconds();
};

// Keeps one WebSocket connection to the service for the signed-in user: announces the user,
// hands each incoming JSON object to a callback, and reconnects after a loss with growing
// delays. The connecting and stopped flags and the identity check of the current channel keep
// at most one opening in flight and make events of superseded connections harmless.
class WebSocketService : public QObject
{
    Q_OBJECT

public:
    static constexpr auto Path = "/zelto/ws";

    using Callback = std::function<void()>;
    using MessageCallback = std::function<void(const QJsonObject &)>;

    // The account's bearer token is read from the store for every opening and sent with the
    // handshake, so the server can tie the announced user id to a signed-in account.
    WebSocketService(api::ServerSettings settings, platform::SecureStore *store,
                     ReconnectPolicy policy = {}, QObject *parent = nullptr);
    ~WebSocketService() override;

    void connect(Callback onConnectionLost, Callback onConnectionRestored,
                 MessageCallback onMessage, qint64 userId);
    void disconnect();
    void dispose();

    // Observed state, for the owner's views and for tests.
    bool isConnected() const;
    bool isConnecting() const { return m_connecting; }
    bool isStopped() const { return m_stopped; }
    bool isReconnectPending() const { return m_reconnectTimer != nullptr; }
    int attempts() const { return m_attempts; }

signals:
    // A connection finished its handshake: the first one, or one after a loss.
    void opened();

private:
    QCoro::Task<> openChannel();
    void handleOpened(QWebSocket *channel);
    void handleOpeningFailed(QWebSocket *channel, const QString &error);
    void handleError(QWebSocket *channel);
    void handleClosed(QWebSocket *channel);
    void handleText(QWebSocket *channel, const QString &text);
    void handleConnectionLost(QWebSocket *channel);
    void scheduleReconnect();
    void subscribe(QWebSocket *channel);
    void cancelSubscription();
    void cancelReconnect();

    api::ServerSettings m_settings;
    platform::SecureStore *m_store;
    ReconnectPolicy m_policy;

    QPointer<QWebSocket> m_channel;
    bool m_channelOpen = false; // the current channel has finished its handshake
    QList<QMetaObject::Connection> m_subscription;
    std::optional<qint64> m_userId;
    Callback m_onConnectionLost;
    Callback m_onConnectionRestored;
    MessageCallback m_onMessage;
    QPointer<QTimer> m_reconnectTimer;
    bool m_stopped = false;
    bool m_connecting = false;
    bool m_hasConnected = false;
    bool m_lost = false;
    int m_attempts = 0;
};

} // namespace zelto::services
