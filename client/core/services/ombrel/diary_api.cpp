#include "core/services/ombrel/diary_api.h"

#include "core/api/api_json.h"
#include "core/api/server_settings.h"
#include "core/app_error.h"
#include "core/services/ombrel/diary_readers.h"

#include <QCoro/QCoroNetworkReply>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

namespace zelto::ombrel {

namespace {

using Params = QList<std::pair<QString, QString>>;

QString connectFailureText()
{
    return QStringLiteral("Не удалось подключиться к серверу. Проверь URL и соединение.");
}

QString isoDate(const QDate &date)
{
    return date.toString(Qt::ISODate);
}

QString decodeComponent(QString text)
{
    text.replace(QLatin1Char('+'), QLatin1Char(' '));
    return QUrl::fromPercentEncoding(text.toUtf8());
}

// The pairs of an encoded query text ("a=1&b=x+y"), decoded, in order.
Params parseQuery(const QString &encoded)
{
    Params result;
    const QStringList parts = encoded.split(QLatin1Char('&'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        if (eq < 0)
            result.append({decodeComponent(part), QString()});
        else
            result.append({decodeComponent(part.left(eq)), decodeComponent(part.mid(eq + 1))});
    }
    return result;
}

// Later values win, each key keeping the place where it first appeared.
Params mergeParams(const Params &params)
{
    Params merged;
    for (const auto &entry : params) {
        // The key by name, not a structured binding: clang 14 cannot capture one in a lambda.
        const auto &key = entry.first;
        auto it = std::find_if(merged.begin(), merged.end(),
                               [&](const auto &pair) { return pair.first == key; });
        if (it == merged.end())
            merged.append(entry);
        else
            it->second = entry.second;
    }
    return merged;
}

bool isTransportFailure(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

// The answer's text for the non-JSON message: malformed bytes replaced, white space collapsed,
// at most 180 characters.
QString excerptOf(const QByteArray &body)
{
    QString text = QString::fromUtf8(body);
    static const QRegularExpression space(QStringLiteral("[\\s\\x{FEFF}]+"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    text.replace(space, QStringLiteral(" "));
    text = text.trimmed();
    if (text.isEmpty())
        return QStringLiteral("Пустой ответ сервера.");
    if (text.size() > 180) {
        text.truncate(180);
        if (text.back().isHighSurrogate())
            text.chop(1); // never cut a character in half
    }
    return text;
}

} // namespace

JsonFields GradeBody::fields() const
{
    return {
        {QStringLiteral("student_id"), studentId},
        {QStringLiteral("subject_id"), subjectId},
        {QStringLiteral("grade"), grade},
        {QStringLiteral("period"), period},
        {QStringLiteral("quarter"),
         period == QLatin1String("quarter") ? QJsonValue(quarter) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("grade_date"), isoDate(gradeDate)},
    };
}

JsonFields HomeworkBody::fields() const
{
    return {
        {QStringLiteral("class_id"), classId},
        {QStringLiteral("subject_id"), subjectId},
        {QStringLiteral("lesson_date"), isoDate(lessonDate)},
        {QStringLiteral("description"), description.trimmed()},
    };
}

JsonFields StudentBody::fields() const
{
    return {
        {QStringLiteral("full_name"), fullName.trimmed()},
        {QStringLiteral("class_id"), classId ? QJsonValue(*classId) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("login"), login.trimmed()},
        {QStringLiteral("password"), password},
    };
}

JsonFields StudentUpdate::fields() const
{
    JsonFields result{
        {QStringLiteral("full_name"), fullName.trimmed()},
        {QStringLiteral("class_id"), classId ? QJsonValue(*classId) : QJsonValue(QJsonValue::Null)},
    };
    if (password)
        result.append({QStringLiteral("password"), *password});
    return result;
}

DiaryApi::DiaryApi(QString baseUrl, QSslConfiguration ssl, platform::SecureStore *store,
                   platform::PreferencesStore *preferences, std::chrono::milliseconds timeout,
                   QObject *parent)
    : QObject(parent), m_baseUrl(std::move(baseUrl)), m_ssl(std::move(ssl)), m_store(store),
      m_preferences(preferences), m_timeout(timeout), m_http(new QNetworkAccessManager(this))
{
    static const QRegularExpression trailingSlashes(QStringLiteral("/+$"));
    m_baseUrl.remove(trailingSlashes);
}

DiaryApi::~DiaryApi()
{
    // Requests still under way are cut off without finishing: their callers would otherwise
    // resume inside this destructor.
    const auto replies = m_http->findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : replies) {
        reply->disconnect();
        reply->abort();
        delete reply;
    }
}

QString DiaryApi::endpointFor(const QString &host)
{
    return QStringLiteral("https://") + host + QString::fromLatin1(ApiPath);
}

QString DiaryApi::query(const QList<std::pair<QString, std::optional<QString>>> &params)
{
    QStringList pairs;
    for (const auto &[key, value] : params) {
        if (value)
            pairs.append(api::encodeQueryComponent(key) + QLatin1Char('=') +
                         api::encodeQueryComponent(*value));
    }
    return pairs.isEmpty() ? QString() : QLatin1Char('?') + pairs.join(QLatin1Char('&'));
}

QCoro::Task<std::optional<QString>> DiaryApi::token()
{
    const QString key = QString::fromLatin1(TokenKey);
    QPointer<DiaryApi> self(this);
    std::optional<QString> stored = co_await m_store->read(key);
    // The diary may have been closed while the store answered: nothing of it is touched then.
    if (!self || stored || !m_preferences)
        co_return stored;
    // A token left in the plain preferences by an earlier installation moves to the secure store.
    const std::optional<QString> old = m_preferences->read(key);
    if (!old)
        co_return std::nullopt;
    co_await m_store->write(key, *old);
    if (self)
        m_preferences->remove(key);
    co_return old;
}

QCoro::Task<> DiaryApi::saveToken(QString token)
{
    const QString key = QString::fromLatin1(TokenKey);
    co_await m_store->write(key, token);
}

QCoro::Task<> DiaryApi::clearToken()
{
    const QString key = QString::fromLatin1(TokenKey);
    if (m_preferences)
        m_preferences->remove(key);
    co_await m_store->remove(key);
}

QJsonObject DiaryApi::readAnswer(int status, const QByteArray &body, bool *isObject)
{
    std::optional<QJsonObject> object;
    QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = strict.decode(body);
    if (!strict.hasError()) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
        if (error.error == QJsonParseError::NoError && document.isObject())
            object = document.object();
    }
    if (isObject)
        *isObject = object.has_value();
    if (!object) {
        throw ApiException(QStringLiteral("Сервер вернул не JSON (HTTP ") +
                               QString::number(status) +
                               QStringLiteral("). Проверь PHP endpoint. Ответ: ") +
                               excerptOf(body),
                           status);
    }
    const QJsonValue ok = object->value(QLatin1String("ok"));
    if (status >= 200 && status <= 299 && !(ok.isBool() && !ok.toBool()))
        return *object;
    const QJsonValue error = object->value(QLatin1String("error"));
    const QString message =
        error.isNull() || error.isUndefined() ? QStringLiteral("Ошибка сервера") : textOf(error);
    throw ApiException(message, status);
}

QCoro::Task<QJsonObject> DiaryApi::request(QString path, bool authenticated,
                                           std::optional<JsonFields> body, QString method)
{
    const QUrl reference(path);
    const QStringList segments =
        reference.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.isEmpty())
        throw ApiException(QStringLiteral("Не указан маршрут API."));

    QUrl url(m_baseUrl);
    Params params = parseQuery(url.query(QUrl::FullyEncoded));
    params += parseQuery(reference.query(QUrl::FullyEncoded));
    params.append({QStringLiteral("route"), segments.at(0)});
    if (segments.size() >= 2)
        params.append({QStringLiteral("id"), segments.at(1)});
    QStringList encoded;
    for (const auto &[key, value] : mergeParams(params))
        encoded.append(api::encodeQueryComponent(key) + QLatin1Char('=') +
                       api::encodeQueryComponent(value));
    url.setQuery(encoded.join(QLatin1Char('&')), QUrl::StrictMode);

    QNetworkRequest request(url);
    request.setSslConfiguration(m_ssl);
    request.setTransferTimeout(0); // the whole exchange is limited below instead
    request.setRawHeader("Accept", "application/json");
    if (body)
        request.setRawHeader("Content-Type", "application/json; charset=utf-8");
    QPointer<DiaryApi> self(this);
    if (authenticated) {
        const std::optional<QString> stored = co_await token();
        if (!self)
            throw ApiException(connectFailureText());
        if (stored && !stored->isEmpty())
            request.setRawHeader("Authorization", "Bearer " + stored->toUtf8());
    }

    const QByteArray payload = body ? api::json::objectText(*body) : QByteArray();
    QNetworkReply *reply = nullptr;
    // Without a body, POST and PUT go out as custom requests: QNetworkAccessManager would
    // otherwise add a form content type to an empty POST.
    if (method == QLatin1String("POST"))
        reply = body ? m_http->post(request, payload) : m_http->sendCustomRequest(request, "POST");
    else if (method == QLatin1String("PUT"))
        reply = body ? m_http->put(request, payload) : m_http->sendCustomRequest(request, "PUT");
    else if (method == QLatin1String("DELETE"))
        reply = body ? m_http->sendCustomRequest(request, "DELETE", payload)
                     : m_http->deleteResource(request);
    else
        reply = m_http->get(request);

    // One limit for the whole exchange, up to the last byte of the answer.
    QTimer::singleShot(m_timeout, reply, [reply] { reply->abort(); });
    QPointer<QNetworkReply> guard(reply);
    co_await reply;
    if (!self || !guard)
        throw ApiException(connectFailureText());
    reply->deleteLater();
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid() || isTransportFailure(reply->error()))
        throw ApiException(connectFailureText());
    const int status = statusAttribute.toInt();
    const QByteArray answer = reply->readAll();
    std::optional<ApiException> failure;
    QJsonObject result;
    bool jsonAnswer = false;
    try {
        result = readAnswer(status, answer, &jsonAnswer);
    } catch (const ApiException &e) {
        failure = e;
    }
    if (!failure)
        co_return result;
    // Only the server's own refusal (a JSON answer with 401) ends the sign-in.
    if (failure->statusCode() == 401 && jsonAnswer && self) {
        // The server no longer knows this sign-in: forget it before reporting.
        try {
            co_await clearToken();
        } catch (...) {
        }
    }
    throw *failure;
}

QJsonObject DiaryApi::userOf(const QJsonObject &answer)
{
    const QJsonValue user = answer.value(QLatin1String("user"));
    if (user.isNull() || user.isUndefined())
        return {};
    if (!user.isObject())
        throw AppError(QStringLiteral("The diary answer's user is not an object"));
    return user.toObject();
}

// Every argument of a co_await below is a named local: GCC 12 mishandles temporaries that live
// inside a co_await expression.

QCoro::Task<QJsonObject> DiaryApi::me()
{
    const QString path = QStringLiteral("me");
    const QJsonObject answer = co_await request(path);
    co_return userOf(answer);
}

QCoro::Task<QJsonObject> DiaryApi::login(QString login, QString password)
{
    const QString path = QStringLiteral("login");
    const QString post = QStringLiteral("POST");
    const JsonFields body{{QStringLiteral("login"), login}, {QStringLiteral("password"), password}};
    const QJsonObject answer = co_await request(path, false, body, post);
    const QString token = textOf(answer.value(QLatin1String("token")));
    if (token.isEmpty())
        throw ApiException(QStringLiteral("API не вернул токен авторизации."));
    co_await saveToken(token);
    co_return userOf(answer);
}

QCoro::Task<> DiaryApi::logout()
{
    QPointer<DiaryApi> self(this);
    const QString path = QStringLiteral("logout");
    const QString post = QStringLiteral("POST");
    const std::optional<JsonFields> noBody;
    try {
        co_await request(path, true, noBody, post);
    } catch (...) {
        // Signing out never depends on the server: the token goes in any case.
    }
    if (self)
        co_await clearToken();
}

QCoro::Task<QJsonObject> DiaryApi::get(QString path)
{
    co_return co_await request(path);
}

QCoro::Task<QJsonObject> DiaryApi::send(QString method, QString path, std::optional<JsonFields> body)
{
    co_return co_await request(path, true, body, method);
}

namespace {

std::optional<QString> idText(std::optional<qint64> id)
{
    return id ? std::optional<QString>(QString::number(*id)) : std::nullopt;
}

QString withId(const char *route, qint64 id)
{
    return QString::fromLatin1(route) + QLatin1Char('/') + QString::number(id);
}

} // namespace

QCoro::Task<QJsonObject> DiaryApi::home()
{
    return get(QStringLiteral("home"));
}

QCoro::Task<QJsonObject> DiaryApi::schedule(std::optional<qint64> classId, int day)
{
    const QString q = query({{QStringLiteral("class_id"), idText(classId)},
                             {QStringLiteral("day"), QString::number(day)}});
    return get(QStringLiteral("schedule") + q);
}

QCoro::Task<QJsonObject> DiaryApi::grades(std::optional<qint64> classId,
                                          std::optional<qint64> studentId)
{
    const QString q = query({{QStringLiteral("student_id"), idText(studentId)},
                             {QStringLiteral("class_id"), idText(classId)}});
    return get(QStringLiteral("grades") + q);
}

QCoro::Task<QJsonObject> DiaryApi::homework()
{
    return get(QStringLiteral("homework"));
}

QCoro::Task<QJsonObject> DiaryApi::classes()
{
    return get(QStringLiteral("classes"));
}

QCoro::Task<QJsonObject> DiaryApi::subjects()
{
    return get(QStringLiteral("subjects"));
}

QCoro::Task<QJsonObject> DiaryApi::students(std::optional<qint64> classId)
{
    const QString q = query({{QStringLiteral("class_id"), idText(classId)}});
    return get(QStringLiteral("students") + q);
}

QCoro::Task<QJsonObject> DiaryApi::addGrade(GradeBody body)
{
    return send(QStringLiteral("POST"), QStringLiteral("grades"), body.fields());
}

QCoro::Task<QJsonObject> DiaryApi::deleteGrade(qint64 id)
{
    return send(QStringLiteral("DELETE"), withId("grades", id), std::nullopt);
}

QCoro::Task<QJsonObject> DiaryApi::addHomework(HomeworkBody body)
{
    return send(QStringLiteral("POST"), QStringLiteral("homework"), body.fields());
}

QCoro::Task<QJsonObject> DiaryApi::deleteHomework(qint64 id)
{
    return send(QStringLiteral("DELETE"), withId("homework", id), std::nullopt);
}

QCoro::Task<QJsonObject> DiaryApi::addClass(QString name)
{
    return send(QStringLiteral("POST"), QStringLiteral("classes"),
                JsonFields{{QStringLiteral("name"), name.trimmed()}});
}

QCoro::Task<QJsonObject> DiaryApi::deleteClass(qint64 id)
{
    return send(QStringLiteral("DELETE"), withId("classes", id), std::nullopt);
}

QCoro::Task<QJsonObject> DiaryApi::addSubject(QString name)
{
    return send(QStringLiteral("POST"), QStringLiteral("subjects"),
                JsonFields{{QStringLiteral("name"), name.trimmed()}});
}

QCoro::Task<QJsonObject> DiaryApi::deleteSubject(qint64 id)
{
    return send(QStringLiteral("DELETE"), withId("subjects", id), std::nullopt);
}

QCoro::Task<QJsonObject> DiaryApi::addStudent(StudentBody body)
{
    return send(QStringLiteral("POST"), QStringLiteral("students"), body.fields());
}

QCoro::Task<QJsonObject> DiaryApi::updateStudent(qint64 id, StudentUpdate body)
{
    return send(QStringLiteral("PUT"), withId("students", id), body.fields());
}

QCoro::Task<QJsonObject> DiaryApi::deleteStudent(qint64 id)
{
    return send(QStringLiteral("DELETE"), withId("students", id), std::nullopt);
}

} // namespace zelto::ombrel
