/*
 * Keeps one WebSocket to the server for a user and reconnects after losses. connect stores the
 * user id and callbacks and calls openChannel, which reads the bearer token from the secure store
 * before opening. subscribe ties the handlers to that one channel, and each handler ignores
 * signals from any channel that is no longer m_channel. On open, an auth message with the user id
 * is sent. A failed opening or a lost connection discards the channel, calls the lost callback and
 * schedules a reconnect from the policy's delays. The first open after a loss calls the restored
 * callback. disconnect stops everything; dispose also forgets the user and the callbacks.
 */
#include "core/services/websocket_service.h"

#include "core/api/api_client.h"
#include "core/log.h"
#include "core/platform/secure_store.h"
#include "core/providers/error_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkRequest>
#include <QTimer>
#include <QWebSocket>

namespace zelto::services {

namespace {

// Closes a connection that is no longer wanted without waiting for it, and frees it once it
// is down. An open connection gets its close frame and a short grace period; any other is cut.
void discardChannel(QWebSocket *channel)
{
    if (!channel)
        return;
    // All its signals are cut first, so the service's handlers never see this channel close.
    QObject::disconnect(channel, nullptr, nullptr, nullptr);
    if (channel->state() != QAbstractSocket::ConnectedState) {
        channel->abort();
        channel->deleteLater();
        return;
    }
    QObject::connect(channel, &QWebSocket::disconnected, channel, &QObject::deleteLater);
    // Whichever comes first, the disconnect or the 5 s timer, frees it; a second deleteLater call
    // has no further effect.
    QTimer::singleShot(std::chrono::seconds(5), channel, &QObject::deleteLater);
    channel->close();
}

} // namespace

QList<int> ReconnectPolicy::defaultDelaySeconds()
{
    // Delays in seconds, by attempt number.
    return {2, 4, 8, 16, 30};
}

int ReconnectPolicy::delayFor(int attempt) const
{
    if (delaySeconds.isEmpty())
        return 0;
    // Attempt 1 gives 2 s, attempt 3 gives 8 s, and attempt 6 or later stays at 30 s. Zero or less
    // uses the first delay, and an empty list gives 0.
    const qsizetype index = std::clamp<qsizetype>(attempt - 1, 0, delaySeconds.size() - 1);
    return delaySeconds.at(index);
}

WebSocketService::WebSocketService(api::ServerSettings settings, platform::SecureStore *store,
                                   ReconnectPolicy policy, QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), m_store(store), m_policy(std::move(policy))
{}

WebSocketService::~WebSocketService()
{
    // The channel is a child and goes down with us; none of its last signals may reach us.
    m_stopped = true;
    // Removes the handler connections so no callback runs during teardown.
    cancelSubscription();
    if (m_channel)
        QObject::disconnect(m_channel, nullptr, this, nullptr);
}

bool WebSocketService::isConnected() const
{
    // A channel that is still opening counts as not connected.
    return m_channel && m_channelOpen;
}

void WebSocketService::connect(Callback onConnectionLost, Callback onConnectionRestored,
                               MessageCallback onMessage, qint64 userId)
{
    // A bad id changes nothing: the earlier user and callbacks stay.
    if (userId <= 0) {
        zlog(QStringLiteral("❌ Неверный userId для WebSocket: ") + QString::number(userId));
        return;
    }
    m_userId = userId;
    m_onConnectionLost = std::move(onConnectionLost);
    m_onConnectionRestored = std::move(onConnectionRestored);
    m_onMessage = std::move(onMessage);
    // connect undoes an earlier disconnect and drops any pending reconnect timer.
    m_stopped = false;
    cancelReconnect();

    // While already connected or opening, only the callbacks and the id are replaced; the current
    // channel keeps the auth it sent.
    if (m_channel || m_connecting) {
        zlog(QStringLiteral(
            "⚠️ Zelto WebSocket уже подключён или подключается"));
        return;
    }
    openChannel();
}

QCoro::Task<> WebSocketService::openChannel()
{
    // Guards against a second opening from the reconnect timer or from connect.
    if (m_stopped || m_channel || m_connecting)
        co_return;
    if (!m_userId || *m_userId <= 0) {
        zlog(QStringLiteral("❌ Невозможно подключиться: userId отсутствует"));
        co_return;
    }
    m_connecting = true;
    zlog(QStringLiteral("🔌 Подключение к Zelto WebSocket..."));

    QPointer self(this);
    QPointer<QWebSocket> channel =
        new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // Set before the await, so any call made meanwhile sees a channel and backs off.
    m_channel = channel;
    m_channelOpen = false;
    // Subscribed before open so no signal is missed.
    subscribe(channel);

    std::optional<QString> token;
    QString failure;
    try {
        token = co_await m_store->read(QString::fromLatin1(api::ApiClient::TokenKey));
    } catch (const std::exception &error) {
        failure = providers::errorText(error);
    }
    if (!self)
        co_return;
    // During the token read, disconnect, dispose or another opening may have taken m_channel away.
    if (m_stopped || m_channel != channel) {
        // Stopped or replaced while the token was read: this opening is abandoned.
        if (m_channel == channel)
            m_channel = nullptr;
        discardChannel(channel);
        co_return;
    }
    // A store failure takes the same path as a failed opening, so a reconnect is scheduled.
    if (!failure.isEmpty()) {
        handleOpeningFailed(channel, failure);
        co_return;
    }

    QNetworkRequest request(m_settings.wssUrl(QString::fromLatin1(Path)));
    request.setSslConfiguration(m_settings.ssl);
    // Without a token, or with an empty one, the channel opens with no Authorization header.
    if (token && !token->isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    channel->setSslConfiguration(m_settings.ssl);
    channel->open(request);
}

void WebSocketService::subscribe(QWebSocket *channel)
{
    cancelSubscription();
    m_subscription = {
        QObject::connect(channel, &QWebSocket::connected, this,
                         [this, channel] { handleOpened(channel); }),
        QObject::connect(channel, &QWebSocket::textMessageReceived, this,
                         [this, channel](const QString &text) { handleText(channel, text); }),
        QObject::connect(channel, &QWebSocket::binaryMessageReceived, this,
                         [this, channel](const QByteArray &bytes) {
                             // Binary frames are decoded as UTF-8 and handled like text.
                             handleText(channel, QString::fromUtf8(bytes));
                         }),
        QObject::connect(channel, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                         [this, channel] { handleError(channel); }),
        QObject::connect(channel, &QWebSocket::disconnected, this,
                         [this, channel] { handleClosed(channel); }),
    };
}

void WebSocketService::cancelSubscription()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_subscription))
        QObject::disconnect(connection);
    m_subscription.clear();
}

void WebSocketService::handleOpened(QWebSocket *channel)
{
    if (m_stopped || m_channel != channel) {
        discardChannel(channel);
        return;
    }
    m_connecting = false;
    // A successful open resets the attempts, so the next loss starts again at the first delay.
    m_attempts = 0;
    m_channelOpen = true;

    QPointer self(this);
    // The restored callback runs only after an earlier successful open followed by a loss; the
    // first open only records success.
    if (m_hasConnected && m_lost) {
        zlog(QStringLiteral("🟢 Zelto WebSocket восстановлен"));
        if (m_onConnectionRestored)
            m_onConnectionRestored();
        // The callback may have deleted the service.
        if (!self)
            return;
        m_lost = false;
    } else {
        zlog(QStringLiteral("🟢 Zelto WebSocket подключён"));
        m_hasConnected = true;
    }
    if (m_channel != channel || !m_userId)
        return; // the callback disconnected us
    // For user 42 this sends {"type":"auth","user_id":42}.
    channel->sendTextMessage(QStringLiteral(R"({"type":"auth","user_id":%1})").arg(*m_userId));
    zlog(QStringLiteral("🔐 WebSocket авторизация отправлена"));
    emit opened();
}

void WebSocketService::handleOpeningFailed(QWebSocket *channel, const QString &error)
{
    if (m_channel != channel)
        return; // a superseded opening: the current one owns the flags
    zlog(QStringLiteral("❌ WebSocket connection error: ") + error);
    m_connecting = false;
    cancelSubscription();
    m_channel = nullptr;
    m_channelOpen = false;
    discardChannel(channel);
    // A null channel skips the channel check in handleConnectionLost, so a failed opening also
    // counts as a loss and leads to a reconnect.
    if (!m_stopped)
        handleConnectionLost(nullptr);
}

void WebSocketService::handleError(QWebSocket *channel)
{
    if (m_channel != channel)
        return;
    // An error before the open completes counts as a failed opening.
    if (!m_channelOpen) {
        handleOpeningFailed(channel, channel->errorString());
        return;
    }
    zlog(QStringLiteral("❌ WebSocket error: ") + channel->errorString());
    handleConnectionLost(channel);
}

void WebSocketService::handleClosed(QWebSocket *channel)
{
    if (m_channel != channel)
        return;
    // A close before the open completes also counts as a failed opening.
    if (!m_channelOpen) {
        handleOpeningFailed(channel, channel->errorString());
        return;
    }
    zlog(QStringLiteral("🔌 WebSocket отключён"));
    handleConnectionLost(channel);
}

void WebSocketService::handleText(QWebSocket *channel, const QString &text)
{
    if (m_channel != channel)
        return;
    // Parsed as the one element of an array so that any JSON value, not only an object or a
    // list, counts as JSON.
    QJsonParseError parseError;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + "]", &parseError);
    // Text "1,2" becomes "[1,2]", which parses to two elements and is rejected.
    if (parseError.error != QJsonParseError::NoError || document.array().size() != 1) {
        zlog(QStringLiteral("❌ WebSocket JSON error: ") +
             (parseError.error != QJsonParseError::NoError
                  ? parseError.errorString()
                  : QStringLiteral("more than one JSON value")));
        return;
    }
    const QJsonValue value = document.array().first();
    // Valid JSON that is not an object is dropped without a log line.
    if (!value.isObject())
        return;
    const QJsonObject event = value.toObject();
    zlog(QStringLiteral("📨 WebSocket event: ") +
         QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact)));
    if (m_onMessage)
        m_onMessage(event);
}

void WebSocketService::handleConnectionLost(QWebSocket *channel)
{
    // With a null channel, only the stopped flag can stop it.
    if ((channel && channel != m_channel) || m_stopped)
        return;
    m_connecting = false;
    cancelSubscription();
    QWebSocket *old = m_channel;
    m_channel = nullptr;
    m_channelOpen = false;
    discardChannel(old);
    // Marks the loss so the next successful open calls the restored callback.
    m_lost = true;

    QPointer self(this);
    if (m_onConnectionLost)
        m_onConnectionLost();
    // The lost callback may have deleted the service or stopped it.
    if (!self)
        return;
    scheduleReconnect();
}

void WebSocketService::scheduleReconnect()
{
    // At most one pending timer, and no timer while a channel exists or is opening.
    if (m_stopped || m_reconnectTimer || m_connecting || m_channel)
        return;
    ++m_attempts;
    const int delay = m_policy.delayFor(m_attempts);
    zlog(QStringLiteral("🔄 WebSocket: следующая попытка подключения через %1 сек. (попытка %2)")
             .arg(delay)
             .arg(m_attempts));

    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    // The interval is the policy's secondLength times the delay for this attempt.
    timer->setInterval(m_policy.secondLength * delay);
    QObject::connect(timer, &QTimer::timeout, this, [this, timer] {
        // The slot clears the field only if it still points to this timer.
        if (m_reconnectTimer == timer)
            m_reconnectTimer = nullptr;
        timer->deleteLater();
        // Not awaited; openChannel rechecks the stopped flag and the channel itself.
        if (!m_stopped)
            openChannel();
    });
    m_reconnectTimer = timer;
    timer->start();
}

void WebSocketService::cancelReconnect()
{
    if (m_reconnectTimer) {
        // Stopped first so the timeout slot cannot start an opening.
        m_reconnectTimer->stop();
        m_reconnectTimer->deleteLater();
    }
    m_reconnectTimer = nullptr;
}

void WebSocketService::disconnect()
{
    zlog(QStringLiteral("🔌 WebSocket: ручное отключение"));
    // The stopped flag makes pending openings, handlers and timer slots return early.
    m_stopped = true;
    cancelReconnect();
    m_attempts = 0;
    m_connecting = false;

    cancelSubscription();
    QWebSocket *channel = m_channel;
    m_channel = nullptr;
    m_channelOpen = false;
    discardChannel(channel);
    zlog(QStringLiteral("🔌 WebSocket соединение закрыто"));
}

void WebSocketService::dispose()
{
    disconnect();
    // After dispose, connect must be called again with a user id; openChannel refuses to run
    // without one.
    m_userId.reset();
    m_onConnectionLost = nullptr;
    m_onConnectionRestored = nullptr;
    m_onMessage = nullptr;
    // Cleared so the next open counts as a first connection, with no restored callback.
    m_hasConnected = false;
    m_lost = false;
}

} // namespace zelto::services
