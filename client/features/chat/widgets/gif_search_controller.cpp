/*
 * Searches a GIF service as the user types and exposes the results to QML. Text changes restart a
 * single-shot debounce timer; when it fires, runSearch resolves the endpoint (given by setEndpoint
 * or read once from the app context), sends one HTTPS GET and parses the JSON into preview,
 * original and title entries. The state lives in the result list, a loading flag and an optional
 * error, from which view() derives Loading, Error, Results or Idle in that order of priority.
 * Every state change is announced through the single changed signal.
 */
#include "features/chat/widgets/gif_search_controller.h"

#include "app/app_context.h"
#include "core/api/server_settings.h"

#include <QCoro/QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QVariantMap>

namespace zelto::chat {

namespace {

// Thrown for an unparseable body or a reply with no HTTP status; runSearch's catch turns either
// into the connection error text.
class BadAnswer : public std::exception
{};

// The rendition's address as text; none when it is not an object or has no address.
std::optional<QString> renditionUrl(const QJsonObject &images, const char *name)
{
    const QJsonValue rendition = images.value(QLatin1String(name));
    if (!rendition.isObject())
        return std::nullopt;
    const QJsonValue url = rendition.toObject().value(QLatin1String("url"));
    // A missing or null url gives none; any other value is turned into text, so a number becomes
    // its string form.
    if (url.isUndefined() || url.isNull())
        return std::nullopt;
    return url.toVariant().toString();
}

} // namespace

GifSearchController::GifSearchController(QObject *parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this))
{
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(DebounceMs);
    // Searches the latest text given, not the text present when the timer was started.
    connect(&m_debounce, &QTimer::timeout, this, [this] { search(m_pendingText); });
}

GifSearchController::~GifSearchController() = default;

void GifSearchController::setEndpoint(QString host, QString apiKey, QSslConfiguration ssl)
{
    // Marks the endpoint as chosen so ensureEndpoint never overwrites it from the app context.
    m_endpointSet = true;
    m_host = std::move(host);
    m_apiKey = std::move(apiKey);
    m_ssl = std::move(ssl);
}

void GifSearchController::ensureEndpoint()
{
    if (m_endpointSet)
        return;
    m_endpointSet = true;
    // Without an app context the host and key stay as they were and the default TLS configuration
    // is used.
    m_ssl = QSslConfiguration::defaultConfiguration();
    if (const auto *context = app::AppContext::instance()) {
        m_host = context->config().gifsHost();
        m_apiKey = context->config().gifsApiKey();
        m_ssl = context->serverSettings().ssl;
    }
}

QVariantList GifSearchController::gifMaps() const
{
    QVariantList list;
    list.reserve(m_gifs.size());
    for (const GifResult &gif : m_gifs) {
        list.append(QVariantMap{{QStringLiteral("preview"), gif.preview},
                                {QStringLiteral("url"), gif.url},
                                {QStringLiteral("title"), gif.title}});
    }
    return list;
}

GifSearchController::View GifSearchController::view() const
{
    if (m_isLoading)
        return View::Loading;
    if (m_error)
        return View::Error;
    // Loading outranks an error, and an error outranks results.
    return m_gifs.isEmpty() ? View::Idle : View::Results;
}

void GifSearchController::searchChanged(const QString &text)
{
    // Cancels any search still waiting for the timer; blank text clears results and error at once
    // with no request.
    m_debounce.stop();
    if (!text.trimmed().isEmpty()) {
        m_pendingText = text;
        m_debounce.start();
        return;
    }
    m_gifs.clear();
    m_error.reset();
    emit changed();
}

void GifSearchController::clear()
{
    m_debounce.stop();
    m_gifs.clear();
    m_error.reset();
    emit changed();
}

void GifSearchController::search(const QString &query)
{
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty())
        return;
    runSearch(trimmed);
}

std::optional<QList<GifResult>> GifSearchController::parseResults(const QByteArray &body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // Invalid JSON or a non-object top level throws; a valid object without a "data" array gives
    // none, which runSearch shows as an incorrect-answer error.
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        throw BadAnswer();
    const QJsonValue data = document.object().value(QLatin1String("data"));
    if (!data.isArray())
        return std::nullopt;
    QList<GifResult> results;
    for (const QJsonValue &element : data.toArray()) {
        if (!element.isObject())
            continue;
        const QJsonObject item = element.toObject();
        const QJsonValue images = item.value(QLatin1String("images"));
        if (!images.isObject())
            continue;
        const auto preview = renditionUrl(images.toObject(), "fixed_width_small");
        const auto url = renditionUrl(images.toObject(), "original");
        // Items missing either rendition are skipped, so fewer than the 30 requested can come
        // back.
        if (!preview || !url)
            continue;
        const QJsonValue title = item.value(QLatin1String("title"));
        // A missing or null title falls back to the literal "GIF".
        results.append({*preview, *url,
                        title.isUndefined() || title.isNull() ? QStringLiteral("GIF")
                                                              : title.toVariant().toString()});
    }
    return results;
}

QCoro::Task<> GifSearchController::runSearch(QString query)
{
    ensureEndpoint();
    // Asks the view to drop keyboard focus as the search starts.
    emit releaseFocus();
    m_isLoading = true;
    m_error.reset();
    emit changed();

    // Detects whether the controller was destroyed while the request was awaited.
    QPointer self(this);
    try {
        const api::ServerSettings gifs{m_host, m_ssl};
        QNetworkRequest request(gifs.httpsUrl(QStringLiteral("/v1/gifs/search"),
                                              {{QStringLiteral("api_key"), m_apiKey},
                                               {QStringLiteral("q"), query},
                                               {QStringLiteral("limit"), QStringLiteral("30")},
                                               {QStringLiteral("rating"), QStringLiteral("g")},
                                               {QStringLiteral("lang"), QStringLiteral("ru")}}));
        request.setSslConfiguration(m_ssl);
        QNetworkReply *sent = m_network->get(request);
        QNetworkReply *answered = co_await sent;
        if (!self)
            co_return; // the sheet closed; its network manager took the reply along
        // From here the unique_ptr owns the reply and deletes it on every exit, throws included.
        std::unique_ptr<QNetworkReply> reply(answered);
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            throw BadAnswer(); // no answer at all: connection, TLS or host failure
        // A non-200 status keeps the previous results and sets an error naming the code, e.g. 403
        // gives a message ending in 403, which view() shows as Error.
        if (status.toInt() != 200) {
            m_isLoading = false;
            m_error = QStringLiteral("GIPHY вернул ошибку ") + QString::number(status.toInt());
            emit changed();
            co_return;
        }
        const auto results = parseResults(reply->readAll());
        if (!results) {
            m_gifs.clear();
            m_isLoading = false;
            m_error = QStringLiteral("Некорректный ответ сервера");
            emit changed();
            co_return;
        }
        // Replaces the list wholesale; an empty "data" array gives Idle.
        m_gifs = *results;
        m_isLoading = false;
        emit changed();
    } catch (...) {
        // After the controller is gone no member is touched.
        if (!self)
            co_return;
        m_isLoading = false;
        m_error = QStringLiteral("Не удалось подключиться к GIPHY");
        emit changed();
    }
}

} // namespace zelto::chat
