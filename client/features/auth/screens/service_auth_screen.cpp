/*
 * Fetches a service's authorization request from authDataUrl and lets the user send back a filled
 * answer address. start runs loadAuthData once; runLoad fetches with the TLS configuration taken
 * from the current diary context, decodes the body by its declared charset, parses JSON and
 * requires serviceName, token and urlAnswer. The result is either m_data or m_error, and view()
 * derives Loading, Error or Request from them. buildAnswerUrl derives a password from the prefix,
 * the token and the user id and fills the answer template. authorize opens that address through
 * the launcher and then either requests closing or shows a notice.
 */
#include "features/auth/screens/service_auth_screen.h"

#include "app/notices.h"
#include "app/platform/platform_defaults.h"
#include "config/palette.h"
#include "core/api/charset.h"
#include "core/app_error.h"
#include "core/log.h"
#include "core/platform/url_launcher.h"
#include "core/services/ombrel/diary_readers.h"
#include "core/services/ombrel/ui/diary_context.h"
#include "core/services/service_password.h"

#include <QCoro/QCoroNetworkReply>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace zelto::auth {

ServiceAuthScreenController::ServiceAuthScreenController(QObject *parent)
    : QObject(parent), m_ssl(QSslConfiguration::defaultConfiguration()),
      m_network(new QNetworkAccessManager(this))
{
    // Without a diary context the default TLS configuration and an empty prefix stay until the
    // test setters replace them.
    if (const auto *diary = ombrel::DiaryContext::current()) {
        m_ssl = diary->server.ssl;
        m_prefix = diary->passwordPrefix;
    }
}

ServiceAuthScreenController::~ServiceAuthScreenController() = default;

void ServiceAuthScreenController::setAuthDataUrl(const QString &url)
{
    if (url == m_authDataUrl)
        return;
    // Only stored: the address is read when runLoad begins, and a later change does not fetch
    // again by itself.
    m_authDataUrl = url;
    emit inputChanged();
}

void ServiceAuthScreenController::setUserId(qint64 id)
{
    if (id == m_userId)
        return;
    m_userId = id;
    emit inputChanged();
    // setLogin notifies the same way, since both the login and the id are filled into the answer
    // address.
    emit stateChanged(); // the answer host depends on the filled address
}

void ServiceAuthScreenController::setLogin(const QString &login)
{
    if (login == m_login)
        return;
    m_login = login;
    emit inputChanged();
    emit stateChanged();
}

void ServiceAuthScreenController::setAvatarUrl(const QString &url)
{
    if (url == m_avatarUrl)
        return;
    m_avatarUrl = url;
    emit inputChanged();
}

void ServiceAuthScreenController::start()
{
    // componentComplete and a test may both call start; the request still goes out only once.
    if (m_started)
        return;
    m_started = true;
    loadAuthData();
}

ServiceAuthScreenController::View ServiceAuthScreenController::view() const
{
    // Loading wins over everything; once loading ends, a missing request with no stored message
    // still gives Error, whose text is then DefaultError.
    if (m_loading)
        return Loading;
    if (m_error || !m_data)
        return Error;
    return Request;
}

QString ServiceAuthScreenController::errorText() const
{
    if (m_error)
        return *m_error;
    return QString::fromUtf8(DefaultError);
}

QString ServiceAuthScreenController::buildAnswerUrl() const
{
    if (!m_data)
        return QString();
    // Derived afresh on each call, so a changed login or user id changes the address and its host.
    const QString password =
        services::generateServicePassword(m_prefix, m_data->token, m_userId);
    return services::fillAnswerTemplate(m_data->urlAnswer, m_login, m_userId, password,
                                        m_data->token);
}

QString ServiceAuthScreenController::answerHost() const
{
    if (!m_data)
        return QString();
    return QUrl(buildAnswerUrl()).host();
}

platform::UrlLauncher *ServiceAuthScreenController::launcher() const
{
    // Falls back to the platform's default launcher when none was injected.
    return m_launcher ? m_launcher : platform::defaultUrlLauncher();
}

void ServiceAuthScreenController::loadAuthData()
{
    runLoad();
}

QCoro::Task<> ServiceAuthScreenController::runLoad()
{
    QPointer<ServiceAuthScreenController> self(this);
    // The outcome is collected here and written to the state in one place after the try, once the
    // controller is known to still exist.
    std::optional<services::ServiceAuthData> data;
    std::exception_ptr failure;
    try {
        const QUrl address(m_authDataUrl);
        // Only a web address is fetched: a link must not make the program read a local file.
        if (!services::isWebAddress(address))
            throw AppError(QStringLiteral("Недопустимый адрес запроса"));
        // A plain request: no headers or credentials of the program's own.
        QNetworkRequest request(address);
        request.setSslConfiguration(m_ssl);
        QNetworkReply *reply = m_network->get(request); // owned by m_network
        co_await qCoro(reply).waitForFinished();
        // Deletion waits for the event loop, so the reply can still be read below in this same
        // run.
        reply->deleteLater();
        if (!self)
            co_return;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // No HTTP status means no response arrived at all (for example a refused connection or a
        // failed TLS handshake).
        if (!status.isValid())
            throw NetworkError(reply->errorString());
        // Any other status fails, including other 2xx codes: a 204 gives the message "HTTP 204".
        if (status.toInt() != 200)
            throw AppError(QStringLiteral("HTTP ") + QString::number(status.toInt()));
        const QByteArray contentType = reply->header(QNetworkRequest::ContentTypeHeader)
                                           .toString()
                                           .toLatin1();
        const std::optional<QString> text =
            api::decodeStrict(reply->readAll(), api::charsetOf(contentType));
        QJsonParseError parseError;
        const QJsonDocument document =
            text ? QJsonDocument::fromJson(text->toUtf8(), &parseError) : QJsonDocument();
        // Bytes that do not decode in the declared charset, a parse error and a top-level value
        // that is not an object all give the same message.
        if (!text || parseError.error != QJsonParseError::NoError || !document.isObject())
            throw AppError(QStringLiteral("Некорректный JSON"));
        const services::ServiceAuthData read =
            services::ServiceAuthData::fromJson(document.object());
        // The required fields are checked in order, and only the first missing one is named.
        if (read.serviceName.isEmpty())
            throw AppError(QStringLiteral("Отсутствует serviceName"));
        if (read.token.isEmpty())
            throw AppError(QStringLiteral("Отсутствует token"));
        if (read.urlAnswer.isEmpty())
            throw AppError(QStringLiteral("Отсутствует urlAnswer"));
        data = read;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Cleared on success and failure alike, so the view leaves Loading either way.
    m_loading = false;
    if (failure) {
        m_error = ombrel::errorText(failure);
        zlog(QStringLiteral("❌ Service authorization request failed: ") + *m_error);
    } else {
        m_data = data;
        m_error.reset();
        // The answer carries the derived password: it may only go to a web address.
        if (!services::isWebAddress(QUrl(buildAnswerUrl()))) {
            m_data.reset();
            // With the request dropped and this message set, view() returns Error.
            m_error = AppError(QStringLiteral("Недопустимый адрес ответа")).toString();
        }
    }
    emit stateChanged();
}

void ServiceAuthScreenController::authorize()
{
    // Ignored without a loaded request, and while an earlier press is still being handled.
    if (!m_data || m_authorizing)
        return;
    m_authorizing = true;
    emit stateChanged();
    const QUrl url(buildAnswerUrl());
    QString failure;
    // Checked again because the login or the id may have changed since the load, which changes the
    // filled address.
    if (!services::isWebAddress(url))
        failure = AppError(QStringLiteral("Недопустимый адрес ответа")).toString();
    else if (!launcher()->open(url))
        failure = AppError(QStringLiteral("Не удалось открыть браузер")).toString();
    if (failure.isEmpty()) {
        // Closing leaves the buttons disabled: the answer has gone to the browser.
        emit closeRequested();
        // m_authorizing stays true on this path, so the buttons remain disabled.
        return;
    }
    // On failure the flag is lowered so that the user can press again.
    m_authorizing = false;
    emit stateChanged();
    const QString text = QStringLiteral("Не удалось открыть браузер: ") + failure;
    app::Notices *notices = app::Notices::instance();
    notices->hideCurrent();
    notices->show(text, theme::withOpacity(theme::Error, 95), QStringLiteral("error"),
                  app::Notices::DefaultDurationMs, QColor(Qt::white));
    // Besides the global notice, the signal passes the same text to the view.
    emit notice(text);
}

void ServiceAuthScreenController::cancel()
{
    emit closeRequested();
}

} // namespace zelto::auth
