#include "core/services/deep_link_service.h"

#include "core/app_error.h"
#include "core/log.h"
#include "core/providers/auth_notifier.h"
#include "core/providers/provider_scope.h"

#include <QCoro/QCoroTimer>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace zelto::services {

namespace {

QCoro::Task<> sleepFor(std::chrono::milliseconds delay)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(delay);
    co_await timer;
}

// The decoded value of a query key ("+" read as a blank), or none when absent.
std::optional<QString> queryValue(const QUrl &url, const QString &key)
{
    const QStringList parts = url.query(QUrl::FullyEncoded).split(QLatin1Char('&'));
    for (const QString &part : parts) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        QString name = eq < 0 ? part : part.left(eq);
        name.replace(QLatin1Char('+'), QLatin1Char(' '));
        if (QUrl::fromPercentEncoding(name.toUtf8()) != key)
            continue;
        QString value = eq < 0 ? QString() : part.mid(eq + 1);
        value.replace(QLatin1Char('+'), QLatin1Char(' '));
        return QUrl::fromPercentEncoding(value.toUtf8());
    }
    return std::nullopt;
}

QString errorTextOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AppError &e) {
        return e.toString();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

DeepLinkService::DeepLinkService(providers::ProviderScope *container,
                                 DeepLinkNavigator *navigator, platform::LinkListener *listener,
                                 StorageService *storage, DeepLinkDelays delays, QObject *parent)
    : QObject(parent), m_container(container), m_navigator(navigator), m_listener(listener),
      m_storage(storage), m_delays(delays)
{}

QCoro::Task<> DeepLinkService::init()
{
    if (m_started)
        co_return;
    m_started = true;
    QPointer<DeepLinkService> self(this);
    std::exception_ptr failure;
    try {
        std::optional<QString> initial;
        if (m_listener)
            initial = co_await m_listener->initialLink();
        if (self && initial && !initial->isEmpty())
            co_await handleUri(*initial);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        zlog(QStringLiteral("Zelto initial deep-link error: ") + errorTextOf(failure));
    if (m_listener) {
        m_subscription = connect(m_listener, &platform::LinkListener::linkReceived, this,
                                 [this](const QString &link) { handleUri(link); });
        connect(m_listener, &platform::LinkListener::streamError, this,
                [](const QString &error) {
                    zlog(QStringLiteral("Zelto deep-link stream error: ") + error);
                });
    }
    zlog(QStringLiteral("Zelto DeepLinkService started"));
}

QCoro::Task<> DeepLinkService::dispose()
{
    if (m_listener)
        disconnect(m_listener, nullptr, this, nullptr);
    m_subscription = {};
    m_started = false;
    zlog(QStringLiteral("Zelto DeepLinkService stopped"));
    co_return;
}

void DeepLinkService::openLink(const QString &link)
{
    handleUri(link);
}

QCoro::Task<> DeepLinkService::handleUri(QString uri)
{
    zlog(QStringLiteral("Zelto deep link received: ") + uri);
    const QUrl url(uri);
    if (url.scheme() != QLatin1String("zelto")) {
        zlog(QStringLiteral("Unknown deep-link scheme: ") + url.scheme());
        co_return;
    }
    const QString host = url.host();
    const QString path = url.path();
    if (host == QLatin1String("ombrel") && (path.isEmpty() || path == QLatin1String("/"))) {
        co_await openOmbrel();
        co_return;
    }
    if (host == QLatin1String("auth")) {
        const std::optional<QString> authData = queryValue(url, QStringLiteral("auth_data"));
        if (!authData || authData->trimmed().isEmpty()) {
            zlog(QStringLiteral("Auth deep link is missing auth_data"));
            co_return;
        }
        QPointer<DeepLinkService> self(this);
        co_await sleepFor(m_delays.beforeAuthRequest);
        if (!self)
            co_return;
        if (!m_navigator || !m_navigator->isReady()) {
            zlog(QStringLiteral("Navigator is not ready for auth deep link"));
            co_return;
        }
        if (onAuthRequest) {
            auto hook = onAuthRequest;
            QCoro::Task<> request = hook(*authData);
            co_await std::move(request);
            co_return;
        }
        zlog(QStringLiteral("onAuthRequest is not configured"));
        co_return;
    }
    zlog(QStringLiteral("Unknown Zelto deep-link action: ") + host);
}

QCoro::Task<> DeepLinkService::openOmbrel()
{
    if (m_openingDiary)
        co_return;
    m_openingDiary = true;
    QPointer<DeepLinkService> self(this);
    std::exception_ptr failure;
    try {
        co_await sleepFor(m_delays.beforeDiary);
        if (!self)
            co_return;
        if (!m_navigator || !m_navigator->isReady()) {
            zlog(QStringLiteral("Navigator is not ready for Ombrel"));
            m_openingDiary = false;
            co_return;
        }
        qint64 userId = 0;
        bool authenticated = false;
        if (m_container) {
            const auto &user = m_container->auth()->state().user();
            authenticated = user.has_value();
            userId = user ? user->id : 0;
        }
        zlog(QStringLiteral("Ombrel deep link: userId=") + QString::number(userId) +
             QStringLiteral(", authenticated=") +
             (authenticated ? QStringLiteral("true") : QStringLiteral("false")));
        if (userId < 1) {
            zlog(QStringLiteral("Ombrel deep link ignored: user is not authenticated"));
            m_openingDiary = false;
            co_return;
        }
        std::optional<QString> serviceToken;
        if (m_storage)
            serviceToken = co_await m_storage->getOmbrelServiceToken();
        if (!self)
            co_return;
        const bool empty = !serviceToken || serviceToken->isEmpty();
        zlog(QStringLiteral("Ombrel deep link: serviceToken empty=") +
             (empty ? QStringLiteral("true") : QStringLiteral("false")));
        QVariantMap arguments{{QStringLiteral("userId"), userId},
                              {QStringLiteral("serviceToken"), serviceToken.value_or(QString())}};
        const QString route = QStringLiteral("/ombrel");
        QCoro::Task<> shown = m_navigator->pushAndWait(route, arguments);
        co_await std::move(shown);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        zlog(QStringLiteral("Could not open Ombrel: ") + errorTextOf(failure));
    m_openingDiary = false;
}

QCoro::Task<> handleServiceAuth(providers::ProviderScope *container, DeepLinkNavigator *navigator,
                                QString authData)
{
    std::optional<models::User> user;
    if (container)
        user = container->auth()->state().user();
    const bool ready = navigator && navigator->isReady();
    if (!user) {
        zlog(QStringLiteral("❌ Zelto Auth: пользователь не авторизован"));
        if (ready)
            navigator->push(QStringLiteral("/login"), {});
        co_return;
    }
    zlog(QStringLiteral("🐻 Zelto Auth: запрос авторизации сервиса"));
    zlog(QStringLiteral("👤 User ID: ") + QString::number(user->id));
    zlog(QStringLiteral("👤 Login: ") + user->login);
    zlog(QStringLiteral("👤 Nick: ") + user->nick);
    zlog(QStringLiteral("🔗 Auth data: ") + authData);
    if (!ready)
        co_return;
    QVariantMap arguments{{QStringLiteral("authDataUrl"), authData},
                          {QStringLiteral("userId"), user->id},
                          {QStringLiteral("login"), user->login},
                          {QStringLiteral("avatarUrl"), user->displayAvatar()}};
    QCoro::Task<> shown = navigator->pushAndWait(QStringLiteral("/service-auth"), arguments);
    co_await std::move(shown);
}

} // namespace zelto::services
