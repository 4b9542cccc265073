// The account, room and message operations of ApiClient: one request each on the messenger
// endpoint, with the answer's `data` read into records.
#include "core/api/api_client.h"

#include "core/api/api_json.h"
#include "core/api/charset.h"
#include "core/api/message_page.h"
#include "core/app_error.h"
#include "core/log.h"
#include "core/models/json_read.h"

#include <algorithm>
#include <QJsonArray>
#include <QPointer>

#include <exception>

namespace zelto::api {

namespace {

// exchange compares methods case-sensitively against these upper-case names.
const QString Get = QStringLiteral("GET");
const QString Post = QStringLiteral("POST");
const QString Put = QStringLiteral("PUT");
const QString Delete = QStringLiteral("DELETE");

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Reads `key` of `data` as a list of records; a missing key or a value that is not a list
// reads as an empty list, while an element that is not an object is a malformed answer.
template <typename Record> QList<Record> recordList(const QJsonObject &data, const QString &key)
{
    const QJsonValue value = data.value(key);
    QList<Record> result;
    if (!value.isArray())
        return result;
    const QJsonArray array = value.toArray();
    result.reserve(array.size());
    for (const QJsonValue &element : array) {
        if (!element.isObject())
            throw AppError(QStringLiteral("Сервер вернул некорректный элемент списка ") + key);
        result.append(Record::fromJson(element.toObject()));
    }
    return result;
}

} // namespace

// Each request below is built in statements of its own before it is awaited: GCC 12 cannot
// compile brace-initialised lists inside a co_await expression.

// --- accounts ---

QCoro::Task<QJsonObject> ApiClient::login(QString login, QString password)
{
    // Lets the coroutine stop after saveToken if the client was destroyed during the store write,
    // before getToken would run on it.
    QPointer<ApiClient> self(this);
    const QUrl url = apiUrl({{"action", "auth"}, {"sub", "login"}});
    const JsonFields body{{"login", login}, {"password", password}};
    const QJsonObject data = co_await request(Post, url, body);
    const QJsonValue token = data.value(QLatin1String("token"));
    zlog(QStringLiteral("🔑 LOGIN TOKEN: "));
    // Only a non-empty string token is stored. An answer without one returns its data and leaves
    // any earlier stored token in place.
    if (token.isString() && !token.toString().isEmpty()) {
        co_await saveToken(token.toString());
        if (!self)
            co_return data;
        co_await getToken();
        zlog(QStringLiteral("💾 SAVED TOKEN: "));
    }
    co_return data;
}

QCoro::Task<> ApiClient::registerAccount(QString login, QString nick, QString password)
{
    const QUrl url = apiUrl({{"action", "auth"}, {"sub", "register"}});
    // The keys go out as login, password, nick, which is not the parameter order.
    const JsonFields body{{"login", login}, {"password", password}, {"nick", nick}};
    co_await request(Post, url, body);
}

QCoro::Task<> ApiClient::logout()
{
    // The store outlives this client; holding it here lets the token go even when the
    // client is destroyed while the request is under way.
    platform::SecureStore *store = m_store;
    const QUrl url = apiUrl({{"action", "auth"}});
    // The request's failure is held and rethrown only after the token is removed, so a failed or
    // refused logout still clears the stored token.
    std::exception_ptr failure;
    try {
        co_await request(Delete, url);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await store->remove(QString::fromLatin1(TokenKey));
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<QJsonObject> ApiClient::getMe()
{
    const QUrl url = apiUrl({{"action", "me"}});
    co_return co_await request(Get, url);
}

QCoro::Task<models::User> ApiClient::updateProfile(std::optional<QString> avatar,
                                                   std::optional<QString> login,
                                                   std::optional<QString> nick,
                                                   std::optional<QString> password,
                                                   std::optional<QString> currentPassword)
{
    // Only the fields given go into the body, in the order login, nick, avatar, password,
    // current_password. With none given, the body sent is {}.
    JsonFields body;
    if (login)
        body.append({QStringLiteral("login"), *login});
    if (nick)
        body.append({QStringLiteral("nick"), *nick});
    if (avatar)
        body.append({QStringLiteral("avatar"), *avatar});
    if (password)
        body.append({QStringLiteral("password"), *password});
    if (currentPassword)
        body.append({QStringLiteral("current_password"), *currentPassword});

    const QString null = QStringLiteral("null");
    zlog(QStringLiteral("👤 UPDATE PROFILE"));
    // Login and nick are logged as given, or as "null" when absent; the passwords are logged only
    // as whether they were given.
    zlog(QStringLiteral("👤 LOGIN: ") + login.value_or(null));
    zlog(QStringLiteral("👤 NICK: ") + nick.value_or(null));
    zlog(QStringLiteral("🔐 PASSWORD CHANGE: ") + boolText(password.has_value()));
    zlog(QStringLiteral("🔐 CURRENT PASSWORD: ") + boolText(currentPassword.has_value()));

    const QUrl url = apiUrl({{"action", "profile"}});
    const QJsonObject data = co_await request(Put, url, body);
    const QJsonValue user = data.value(QLatin1String("user"));
    // A missing or non-object user is an AppError even though the envelope reported success.
    if (!user.isObject())
        throw AppError(QStringLiteral("Сервер не вернул пользователя"));
    co_return models::User::fromJson(user.toObject());
}

// --- rooms and users ---

QCoro::Task<QList<models::Room>> ApiClient::getRooms()
{
    const QUrl url = apiUrl({{"action", "rooms"}});
    const QJsonObject data = co_await request(Get, url);
    co_return recordList<models::Room>(data, QStringLiteral("rooms"));
}

QCoro::Task<> ApiClient::joinRoom(QString code)
{
    const QUrl url = apiUrl({{"action", "rooms"}});
    const JsonFields body{{"code", code}};
    co_await request(Put, url, body);
}

QCoro::Task<> ApiClient::createGroupRoom(QString code)
{
    const QUrl url = apiUrl({{"action", "rooms"}});
    const JsonFields body{{"type", QStringLiteral("group")}, {"code", code}};
    co_await request(Post, url, body);
}

QCoro::Task<QString> ApiClient::createDMRoom(qint64 userId)
{
    const QUrl url = apiUrl({{"action", "rooms"}});
    const JsonFields body{{"type", QStringLiteral("dm")}, {"user_id", userId}};
    const QJsonObject data = co_await request(Post, url, body);
    const QString code =
        models::json::textForm(data.value(QLatin1String("code"))).value_or(QString());
    // A missing or empty code ends in AppError rather than returning an empty room code.
    if (code.isEmpty())
        throw AppError(QStringLiteral("Сервер не вернул код личного чата"));
    co_return code;
}

QCoro::Task<> ApiClient::leaveRoom(QString code)
{
    const QUrl url = apiUrl({{"action", "rooms"}, {"code", code}});
    co_await request(Delete, url);
}

QCoro::Task<> ApiClient::deleteRoom(QString code)
{
    const QUrl url = apiUrl({{"action", "delete_room"}, {"code", code}});
    co_await request(Delete, url);
}

QCoro::Task<QList<models::User>> ApiClient::searchUsers(QString query)
{
    const QUrl url = apiUrl({{"action", "users"}, {"search", query}});
    const QJsonObject data = co_await request(Get, url);
    co_return recordList<models::User>(data, QStringLiteral("users"));
}

QCoro::Task<std::optional<qint64>> ApiClient::getUserIdByLogin(QString login)
{
    // Searches by the login itself, then keeps only a result whose login equals it ignoring case.
    // Other search results are ignored, and none comes back when no login is equal.
    const QList<models::User> users = co_await searchUsers(login);
    const QString wanted = login.toLower();
    for (const models::User &user : users) {
        if (user.login.toLower() == wanted)
            co_return user.id;
    }
    co_return std::nullopt;
}

// --- messages ---

QCoro::Task<QList<models::Message>> ApiClient::getMessages(QString code, qint64 offset)
{
    const QUrl url = apiUrl({{"action", "messages"},
                             {"code", code},
                             {"limit", QString::number(PageSize)},
                             {"offset", QString::number(std::max<qint64>(offset, 0))}});
    auto sent = exchange(Get, url);
    const Response answer = co_await std::move(sent);
    co_return readMessages(answer);
}

QCoro::Task<ApiClient::Response> ApiClient::fetchMessagesAnswer(QString code)
{
    const QUrl url = apiUrl({{"action", "messages"},
                             {"code", code},
                             {"limit", QString::number(PageSize)},
                             {"offset", QStringLiteral("0")}});
    auto sent = exchange(Get, url);
    // Unlike getMessages, an error envelope does not throw here; it is raised only when
    // readMessages reads the answer.
    co_return co_await std::move(sent);
}

QList<models::Message> ApiClient::readMessages(const Response &answer)
{
    // Nearly every answer is a page in UTF-8, read without a Qt document; whatever that reader
    // leaves (other charsets, errors, unusual JSON) is read below, with the same result.
    if (charsetOf(answer.contentType) == Charset::Utf8) {
        // readMessagePage returns none for anything it does not handle, and the answer is then
        // read again from the start.
        if (std::optional<QList<models::Message>> page = readMessagePage(answer.body))
            return *std::move(page);
    }
    return readMessagesFromDocument(answer);
}

QList<models::Message> ApiClient::readMessagesFromDocument(const Response &answer)
{
    // parseResponse raises the envelope's error here, so an error answer reaching readMessages
    // throws AppError.
    const QJsonObject data = parseResponse(answer.status, answer.contentType, answer.body);
    return recordList<models::Message>(data, QStringLiteral("messages"));
}

QCoro::Task<qint64> ApiClient::sendMessage(QString code, QString content, QString type,
                                           std::optional<QString> fileUrl,
                                           std::optional<QString> fileName,
                                           std::optional<qint64> fileSize,
                                           std::optional<qint64> repliedTo)
{
    JsonFields body{{"code", code}, {"type", type}, {"content", content}};
    if (fileUrl)
        body.append({QStringLiteral("file_url"), *fileUrl});
    if (fileName)
        body.append({QStringLiteral("file_name"), *fileName});
    if (fileSize)
        body.append({QStringLiteral("file_size"), *fileSize});
    // replied_to is sent only for a positive id; 0 or a negative value sends a message that
    // answers nothing.
    if (repliedTo && *repliedTo > 0)
        body.append({QStringLiteral("replied_to"), *repliedTo});
    const QUrl url = apiUrl({{"action", "messages"}});
    const QJsonObject data = co_await request(Post, url, body);
    // Returns 0 when message_id is missing or does not read as an integer.
    co_return json::integerOf(data.value(QLatin1String("message_id"))).value_or(0);
}

QCoro::Task<qint64> ApiClient::sendTextMessage(QString code, QString text,
                                               std::optional<qint64> repliedTo)
{
    co_return co_await sendMessage(code, text, QStringLiteral("text"), std::nullopt, std::nullopt,
                                   std::nullopt, repliedTo);
}

QCoro::Task<qint64> ApiClient::sendGifMessage(QString code, QString gifUrl)
{
    // The GIF's URL goes as the content, with no file fields.
    co_return co_await sendMessage(code, gifUrl, QStringLiteral("gif"));
}

QCoro::Task<> ApiClient::addReaction(qint64 messageId, QString reaction)
{
    const QUrl url = apiUrl({{"action", "reactions"}});
    const JsonFields body{{"message_id", messageId}, {"reaction", reaction}};
    co_await request(Post, url, body);
}

QCoro::Task<> ApiClient::removeReaction(qint64 messageId, QString reaction)
{
    // This DELETE carries no body, so the message and reaction travel in the query; addReaction
    // sends the same two as a JSON body.
    const QUrl url = apiUrl({{"action", "reactions"},
                             {"message_id", QString::number(messageId)},
                             {"reaction", reaction}});
    co_await request(Delete, url);
}

QCoro::Task<> ApiClient::editMessage(qint64 messageId, QString content)
{
    const QUrl url = apiUrl({{"action", "messages"}});
    const JsonFields body{{"message_id", messageId}, {"content", content}};
    co_await request(Put, url, body);
}

QCoro::Task<> ApiClient::deleteMessage(qint64 messageId)
{
    // The id travels in the query, because a DELETE without a body goes through deleteResource.
    const QUrl url = apiUrl({{"action", "messages"}, {"message_id", QString::number(messageId)}});
    co_await request(Delete, url);
}

QCoro::Task<> ApiClient::clearMessages(QString code)
{
    const QUrl url = apiUrl({{"action", "messages"}, {"code", code}});
    zlog(QStringLiteral("🧹 CLEAR CHAT START"));
    zlog(QStringLiteral("🧹 ROOM: ") + code);
    // The URL is logged fully encoded, as it goes out on the request line.
    zlog(QStringLiteral("🧹 URL: ") + url.toString(QUrl::FullyEncoded));
    co_await request(Delete, url);
    zlog(QStringLiteral("✅ CHAT CLEARED"));
}

QCoro::Task<> ApiClient::markMessagesRead(QString code)
{
    // A PUT without a body: mark_read and code travel in the query, so exchange sends an empty
    // payload.
    const QUrl url = apiUrl({{"action", "messages"}, {"mark_read", "1"}, {"code", code}});
    co_await request(Put, url);
}

} // namespace zelto::api
