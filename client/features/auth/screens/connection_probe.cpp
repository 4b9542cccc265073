#include "features/auth/screens/connection_probe.h"

#include "core/api/api_client.h"
#include "core/log.h"

#include <QCoro/QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QTimer>
#include <QWebSocket>

#include <memory>

namespace zelto::auth {

namespace {

// Collects what happened to one connection as flags, so a step can wait for any of several
// events at once. Events reach it queued, so the waiting coroutine never resumes inside a
// signal of the reply or socket it is about to close and destroy.
class ProbeWatch : public QObject
{
    Q_OBJECT
public:
    enum Event {
        Opened = 1,       // the request went out on a connected, encrypted channel
        Headers = 2,      // the response's status line and headers arrived
        Finished = 4,     // the reply ended (with an answer or an error)
        Connected = 8,    // the WebSocket handshake completed
        Failed = 16,      // the WebSocket reported an error
        Disconnected = 32 // the WebSocket closed
    };

    int events() const { return m_events; }
    void mark(int event)
    {
        m_events |= event;
        emit changed();
    }

    // Waits until one of `wanted` has happened or `timeout` has passed; true for the event.
    QCoro::Task<bool> waitFor(int wanted, std::chrono::milliseconds timeout)
    {
        if (m_events & wanted)
            co_return true;
        bool timedOut = false;
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, this, [this, &timedOut] {
            timedOut = true;
            emit changed();
        });
        timer.start(timeout);
        while (!(m_events & wanted) && !timedOut)
            co_await qCoro(this, &ProbeWatch::changed);
        co_return (m_events & wanted) != 0;
    }

signals:
    void changed();

private:
    int m_events = 0;
};

QString timeoutText(const char *what, std::chrono::milliseconds timeout)
{
    return QStringLiteral("no %1 within %2 ms").arg(QLatin1String(what)).arg(timeout.count());
}

} // namespace

QCoro::Task<ApiProbeResult> probeApi(api::ServerSettings settings, ProbeTimeouts timeouts)
{
    ApiProbeResult result;
    QString failure;

    auto client = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(settings.httpsUrl(QString::fromLatin1(api::ApiClient::ApiPath)));
    request.setSslConfiguration(settings.ssl);
    // The status of the endpoint itself counts, also when it is a redirection.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(client->get(request));

    ProbeWatch watch;
    const auto queued = Qt::QueuedConnection;
    QObject::connect(
        reply.get(), &QNetworkReply::encrypted, &watch,
        [&watch] { watch.mark(ProbeWatch::Opened); }, queued);
    QObject::connect(
        reply.get(), &QNetworkReply::requestSent, &watch,
        [&watch] { watch.mark(ProbeWatch::Opened); }, queued);
    QObject::connect(
        reply.get(), &QNetworkReply::metaDataChanged, &watch,
        [&watch] { watch.mark(ProbeWatch::Headers); }, queued);
    QObject::connect(
        reply.get(), &QNetworkReply::finished, &watch,
        [&watch] { watch.mark(ProbeWatch::Finished); }, queued);

    const int anyEnd = ProbeWatch::Headers | ProbeWatch::Finished;
    if (!co_await watch.waitFor(ProbeWatch::Opened | anyEnd, timeouts.open)) {
        failure = timeoutText("connection", timeouts.open);
    } else if (!co_await watch.waitFor(anyEnd, timeouts.response)) {
        failure = timeoutText("response", timeouts.response);
    } else {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid()) {
            result.statusCode = status.toInt();
            result.reachable = *result.statusCode > 0;
            zlog(QStringLiteral("🌐 Zelto API response: HTTP ") +
                 QString::number(*result.statusCode));
        } else {
            failure = reply->errorString();
        }
    }
    // Close forcibly: the body is never read.
    QObject::disconnect(reply.get(), nullptr, &watch, nullptr);
    reply->abort();
    reply.reset();
    client.reset();

    if (!failure.isEmpty()) {
        result.reachable = false;
        zlog(QStringLiteral("❌ Zelto API недоступен: ") + failure);
    }
    co_return result;
}

QCoro::Task<bool> probeWebSocket(api::ServerSettings settings, ProbeTimeouts timeouts)
{
    bool reachable = false;
    QString failure;

    auto socket = std::make_unique<QWebSocket>();
    socket->setSslConfiguration(settings.ssl);
    ProbeWatch watch;
    const auto queued = Qt::QueuedConnection;
    QObject::connect(
        socket.get(), &QWebSocket::connected, &watch,
        [&watch] { watch.mark(ProbeWatch::Connected); }, queued);
    QObject::connect(
        socket.get(), qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), &watch,
        [&watch] { watch.mark(ProbeWatch::Failed); }, queued);
    QObject::connect(
        socket.get(), &QWebSocket::disconnected, &watch,
        [&watch] { watch.mark(ProbeWatch::Disconnected); }, queued);
    socket->open(settings.wssUrl(QStringLiteral("/zelto/ws")));

    const int ended = ProbeWatch::Failed | ProbeWatch::Disconnected;
    if (!co_await watch.waitFor(ProbeWatch::Connected | ended, timeouts.webSocket)) {
        failure = timeoutText("WebSocket handshake", timeouts.webSocket);
    } else if (!(watch.events() & ProbeWatch::Connected)) {
        failure = socket->errorString();
    } else {
        reachable = true;
        socket->close();
        if (!co_await watch.waitFor(ended, timeouts.webSocket))
            failure = timeoutText("WebSocket close", timeouts.webSocket);
        else if (watch.events() & ProbeWatch::Failed)
            failure = socket->errorString();
    }
    QObject::disconnect(socket.get(), nullptr, &watch, nullptr);
    socket->abort();
    socket.reset();

    if (!failure.isEmpty()) {
        reachable = false;
        zlog(QStringLiteral("❌ Zelto WebSocket недоступен: ") + failure);
    }
    co_return reachable;
}

} // namespace zelto::auth

#include "connection_probe.moc"
