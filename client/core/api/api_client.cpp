/*
 * Carries each protocol request of ApiClient from a method name, URL and optional ordered body to
 * the `data` object of the answer. exchange awaits headers(), which reads the bearer token from
 * the secure store, then checks that the client still exists and is not disposed. It builds the
 * request with newRequest, sends it through the per-thread shared QNetworkAccessManager and
 * parents the reply to the client. receive waits for the reply and turns a failure without an HTTP
 * answer into NetworkError. request passes the Response to parseResponse, which decodes the body
 * by its charset, checks the success envelope and returns `data` or throws AppError with the
 * server's message and code.
 */
#include "core/api/api_client.h"

#include "core/api/api_json.h"
#include "core/api/charset.h"
#include "core/app_error.h"
#include "core/log.h"
#include "core/models/json_read.h"

#include <QCoro/QCoroNetworkReply>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace zelto::api {

namespace {

// Returns none when the bytes are invalid in the declared charset, when the text is not JSON, or
// when the top level is not an object (an array such as [1] is rejected too). parseResponse treats
// every none alike, as invalid JSON.
std::optional<QJsonObject> parseObject(const QByteArray &body, Charset charset)
{
    // UTF-8, nearly every answer, is parsed as it came: checked, not converted to UTF-16 and
    // back (the JSON reader skips a byte order mark as the decoder does).
    QByteArray utf8;
    if (charset == Charset::Utf8) {
        if (!body.isValidUtf8())
            return std::nullopt;
        utf8 = body;
    } else {
        // Other charsets are decoded strictly, so one undecodable byte rejects the whole body
        // rather than being replaced. The text is then re-encoded as UTF-8 for the JSON reader.
        const std::optional<QString> text = decodeStrict(body, charset);
        if (!text)
            return std::nullopt;
        utf8 = text->toUtf8();
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// Errors of the HTTP client itself, as opposed to HTTP answers that carry an error status.
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    // Qt numbers connection errors below 100 and proxy errors from 101 to 199, so both count as
    // transport failures here. Content, protocol and server codes, from ContentAccessDenied
    // upward, come with an HTTP status; those answers go on to parseResponse, so the server's own
    // error envelope is read.
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

// One connection pool for all clients of a thread: the holders of the rooms and of every open
// chat then reuse kept-alive TLS connections instead of each making its own handshake.
QNetworkAccessManager *sharedNetwork()
{
    // A QNetworkAccessManager must be used from the thread that owns it, so each thread keeps its
    // own. The QPointer turns null once that manager is deleted, and the next call then creates a
    // new one.
    static thread_local QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager;
        QCoreApplication *app = QCoreApplication::instance();
        // On the application's thread the application object owns the manager. On any other
        // thread, the manager is deleted through deleteLater when that thread finishes.
        if (app && QThread::currentThread() == app->thread())
            manager->setParent(app);
        else
            QObject::connect(QThread::currentThread(), &QThread::finished, manager,
                             &QObject::deleteLater);
    }
    return manager;
}

} // namespace

// The store is held by pointer and not owned; every token operation goes through it.
ApiClient::ApiClient(ServerSettings settings, platform::SecureStore *store, QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), m_store(store),
      m_http(sharedNetwork())
{}

ApiClient::~ApiClient()
{
    // Requests still under way are cut off without finishing: their callers would otherwise
    // resume inside this destructor, usually in the middle of destroying their own owner.
    const auto replies = findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly);
    // The only direct QNetworkReply children are the replies parented in exchange. Disconnecting
    // first keeps the signals that abort() emits from reaching the coroutine awaiting the reply.
    // Deleting the reply then clears the QPointer in receive's guard, so the guard does nothing
    // later.
    for (QNetworkReply *reply : replies) {
        reply->disconnect();
        reply->abort();
        delete reply;
    }
}

// headers() calls this for every request, so each request reads the store afresh.
QCoro::Task<std::optional<QString>> ApiClient::getToken()
{
    co_return co_await m_store->read(QString::fromLatin1(TokenKey));
}

QCoro::Task<> ApiClient::saveToken(QString token)
{
    co_await m_store->write(QString::fromLatin1(TokenKey), token);
}

QCoro::Task<> ApiClient::deleteToken()
{
    co_await m_store->remove(QString::fromLatin1(TokenKey));
}

// Only sets the flag. exchange checks it through ensureOpen after the headers are read, so a
// request whose headers were still being read when dispose() ran is refused as well.
void ApiClient::dispose()
{
    m_disposed = true;
}

QString ApiClient::closedText()
{
    return QStringLiteral("Соединение с сервером закрыто");
}

QString ApiClient::networkErrorText(QNetworkReply::NetworkError error)
{
    using E = QNetworkReply;
    switch (error) {
    case E::ConnectionRefusedError:
        return QStringLiteral("Сервер Zelto недоступен: соединение отклонено");
    case E::RemoteHostClosedError:
        return QStringLiteral("Сервер Zelto разорвал соединение");
    case E::HostNotFoundError:
        return QStringLiteral("Сервер Zelto не найден");
    case E::TimeoutError:
        return QStringLiteral("Сервер Zelto не отвечает");
    case E::OperationCanceledError:
        return QStringLiteral("Запрос отменён");
    case E::SslHandshakeFailedError:
        return QStringLiteral("Не удалось установить защищённое соединение с сервером Zelto");
    case E::TemporaryNetworkFailureError:
    case E::NetworkSessionFailedError:
    case E::BackgroundRequestNotAllowedError:
        return QStringLiteral("Нет подключения к сети");
    case E::TooManyRedirectsError:
    case E::InsecureRedirectError:
        return QStringLiteral("Сервер Zelto перенаправил запрос неверно");
    case E::ProxyConnectionRefusedError:
    case E::ProxyConnectionClosedError:
    case E::ProxyNotFoundError:
    case E::ProxyTimeoutError:
    case E::ProxyAuthenticationRequiredError:
    case E::UnknownProxyError:
        return QStringLiteral("Прокси-сервер недоступен");
    default:
        return QStringLiteral("Ошибка сети");
    }
}

void ApiClient::ensureOpen() const
{
    if (m_disposed)
        throw NetworkError(closedText());
}

// Authorization is added only for a non-empty stored token, so a request made before login or
// after logout goes out without it.
QCoro::Task<QHash<QString, QString>> ApiClient::headers()
{
    QHash<QString, QString> result{
        {QStringLiteral("Content-Type"), QStringLiteral("application/json")},
        {QStringLiteral("Accept"), QStringLiteral("application/json")},
    };
    const std::optional<QString> token = co_await getToken();
    if (token && !token->isEmpty())
        result.insert(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token);
    co_return result;
}

QUrl ApiClient::apiUrl(const ServerSettings::Query &query) const
{
    return m_settings.httpsUrl(QString::fromLatin1(ApiPath), query);
}

QNetworkRequest ApiClient::newRequest(const QUrl &url, const QHash<QString, QString> &headers) const
{
    QNetworkRequest request(url);
    // Every request carries the TLS configuration from the server settings.
    request.setSslConfiguration(m_settings.ssl);
    // Messenger requests wait as long as the server takes.
    request.setTransferTimeout(0);
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        request.setRawHeader(it.key().toLatin1(), it.value().toUtf8());
    return request;
}

// Being static, it reads nothing of the client after resuming; the client may be gone by the time
// the reply finishes.
QCoro::Task<ApiClient::Response> ApiClient::receive(QNetworkReply *reply)
{
    // The reply is gone already when the client was destroyed meanwhile.
    struct ReplyGuard
    {
        QPointer<QNetworkReply> reply;
        ~ReplyGuard()
        {
            // deleteLater rather than delete, because this coroutine may have been resumed from
            // inside the reply's own finished signal.
            if (reply)
                reply->deleteLater();
        }
    } guard{reply};
    co_await reply;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A missing status attribute means no HTTP answer arrived at all, as with a refused
    // connection. An answer with status 404 or 500 passes on and is read by parseResponse.
    if (!status.isValid() || isTransportFailure(reply->error())) {
        zlog(QStringLiteral("Network failure: ") + reply->errorString());
        throw NetworkError(networkErrorText(reply->error()));
    }
    Response response;
    response.status = status.toInt();
    response.contentType = reply->rawHeader("Content-Type");
    response.body = reply->readAll();
    co_return response;
}

QCoro::Task<QJsonObject> ApiClient::request(QString method, QUrl url,
                                            std::optional<JsonFields> body)
{
    auto sent = exchange(std::move(method), std::move(url), std::move(body));
    const Response response = co_await std::move(sent);
    // The status only labels errors: an answer with status 500 whose envelope says success still
    // returns its data.
    co_return parseResponse(response.status, response.contentType, response.body);
}

QCoro::Task<ApiClient::Response> ApiClient::exchange(QString method, QUrl url,
                                                     std::optional<JsonFields> body)
{
    // Detects the client being destroyed while headers() awaits the store. In that case the
    // request fails with the closed text instead of using `this`.
    QPointer<ApiClient> self(this);
    const QHash<QString, QString> requestHeaders = co_await headers();
    if (!self)
        throw NetworkError(closedText());

    // The comparison is case-sensitive, so "get" or "PATCH" throws AppError before anything is
    // sent.
    const bool known = method == QLatin1String("GET") || method == QLatin1String("POST") ||
                       method == QLatin1String("PUT") || method == QLatin1String("DELETE");
    if (!known)
        throw AppError(QStringLiteral("Unsupported HTTP method: ") + method);
    ensureOpen();

    const QNetworkRequest networkRequest = newRequest(url, requestHeaders);
    const QByteArray payload = body ? json::objectText(*body) : QByteArray();
    QNetworkReply *reply = nullptr;
    if (method == QLatin1String("GET"))
        reply = m_http->get(networkRequest);
    else if (method == QLatin1String("POST"))
        reply = m_http->post(networkRequest, payload);
    else if (method == QLatin1String("PUT"))
        reply = m_http->put(networkRequest, payload);
    else if (body)
        reply = m_http->sendCustomRequest(networkRequest, "DELETE", payload);
    else
        reply = m_http->deleteResource(networkRequest);
    reply->setParent(this); // the manager is shared: this client cuts off its own replies

    co_return co_await receive(reply);
}

// Checks run in this order: an unreadable body, then success, then the error envelope. For
// example, {"success":true,"data":[1]} returns an empty object, because data is not an object.
QJsonObject ApiClient::parseResponse(int status, const QByteArray &contentType,
                                     const QByteArray &body)
{
    const QString statusText = QString::number(status);
    const Charset charset = charsetOf(contentType);
    const std::optional<QJsonObject> object = parseObject(body, charset);
    if (!object) {
        // The body is logged through lossy decoding, so bytes that failed the strict check still
        // appear in the log.
        zlog(QStringLiteral("❌ INVALID JSON [") + statusText + QStringLiteral("]: ") +
             decodeLossy(body, charset));
        throw AppError(QStringLiteral("Сервер вернул некорректный JSON (") + statusText +
                           QLatin1Char(')'),
                       status, QString());
    }

    const QJsonValue success = object->value(QLatin1String("success"));
    // success must be the JSON boolean true; the string "true" or the number 1 falls through to
    // the error branch.
    if (success.isBool() && success.toBool()) {
        const QJsonValue data = object->value(QLatin1String("data"));
        return data.isObject() ? data.toObject() : QJsonObject();
    }

    const QJsonValue error = object->value(QLatin1String("error"));
    if (!error.isObject())
        throw AppError(QStringLiteral("Ошибка API (") + statusText + QLatin1Char(')'), status,
                       QString());
    const QJsonObject errorObject = error.toObject();
    // When a code reads, it is appended in brackets, so message M and code C give "M [C]". The
    // code is also passed to AppError on its own, for callers to match.
    QString message = models::json::textForm(errorObject.value(QLatin1String("message")))
                          .value_or(QStringLiteral("Неизвестная ошибка"));
    const std::optional<QString> code =
        models::json::textForm(errorObject.value(QLatin1String("code")));
    if (code)
        message += QStringLiteral(" [") + *code + QLatin1Char(']');
    throw AppError(message, status, code.value_or(QString()));
}

QString ApiClient::detectFileType(const QString &path)
{
    struct Row
    {
        QStringList extensions;
        QString type;
    };
    // Rows are tried in order and the first matching suffix wins. Matching runs on the whole
    // lower-cased path, so "PHOTO.JPG" gives "image" and "archive.tar" gives "file".
    static const QList<Row> table = {
        {{".jpg", ".jpeg", ".png", ".webp", ".bmp", ".heic", ".heif"}, "image"},
        {{".gif"}, "gif"},
        {{".mp4", ".webm", ".mov", ".m4v"}, "video"},
        {{".mp3", ".wav", ".ogg", ".m4a", ".aac"}, "audio"},
    };
    const QString lower = path.toLower();
    for (const Row &row : table) {
        for (const QString &extension : row.extensions) {
            if (lower.endsWith(extension))
                return row.type;
        }
    }
    return QStringLiteral("file");
}

QString ApiClient::fileNameOf(const QString &path)
{
    // lastIndexOf gives -1 when no separator is found, so cut + 1 is 0 and the whole path is
    // returned. For "C:\dir/a.txt", cut is 6 and the result is "a.txt"; a trailing separator gives
    // an empty name.
    const qsizetype cut =
        std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

} // namespace zelto::api
