/*
 * Routes each HTTP request. The v2 JSON endpoint goes through api and dispatch, the diary prefix
 * goes to its own router, and the remaining read-only paths go to the download page, the health
 * check, uploaded files and GIF search. dispatch picks the operation from the `action` query value
 * and the method, resolves the bearer token for every action except the probe, version and auth,
 * and hands the work to Accounts, Rooms, Messages or Uploads. api turns an ApiError into its
 * status and message and turns any other exception into a logged 500. On a shared store, session
 * lookups and some reads use async variants so the event loop keeps serving.
 */
#include "messenger/api_router.h"

#include "http/api_error.h"
#include "server_log.h"
#include "store/database.h"

#include <QJsonDocument>

namespace zelto::server::messenger {

using http::ApiError;
using http::HttpRequest;
using http::HttpResponse;
using http::JsonInput;

namespace {

// HEAD is accepted wherever GET is.
bool isRead(const QByteArray &method)
{
    return method == "GET" || method == "HEAD";
}

ApiError wrongMethod(const QString &action)
{
    return ApiError(405, QStringLiteral("Метод не поддерживается для действия «%1»").arg(action));
}

} // namespace

ApiRouter::ApiRouter(Context &ctx, Accounts &accounts, Rooms &rooms, Messages &messages,
                     Uploads &uploads, VersionInfo &version)
    : m_ctx(ctx), m_accounts(accounts), m_rooms(rooms), m_messages(messages), m_uploads(uploads),
      m_version(version)
{}

// Runs on the head alone, before the body is read, so each request gets its own limit. An upload
// takes whatever Uploads plans, told whether the token resolves through the blocking lookup; every
// other request is capped at the JSON body limit.
http::BodyPlan ApiRouter::planBody(const HttpRequest &head)
{
    if (head.path == QLatin1String(ApiPath) && head.method == "POST" &&
        head.action() == QLatin1String("upload")) {
        const bool authorised = m_ctx.sessions.resolve(head.bearerToken()).has_value();
        return m_uploads.planBody(head, authorised);
    }
    http::BodyPlan plan;
    plan.limit = m_ctx.options.jsonBodyLimitBytes;
    return plan;
}

QCoro::Task<HttpResponse> ApiRouter::handle(HttpRequest request)
{
    // The API path is matched first and for every method; its refusals are enveloped inside api,
    // not by the catch below.
    if (request.path == QLatin1String(ApiPath)) {
        co_return co_await api(std::move(request));
    }
    // The diary is reached before the method check, so it decides for itself which methods it
    // accepts.
    if (m_diary && diary::DiaryRouter::handles(request.path)) {
        co_return co_await m_diary->handle(std::move(request));
    }
    // From here on only GET and HEAD reach a handler; any other method on a non-API path gets 405,
    // even for a path that does not exist.
    if (!isRead(request.method)) {
        co_return HttpResponse::error(405, QStringLiteral("Метод не поддерживается"));
    }
    try {
        if (request.path == QLatin1String("/zelto/get-zelto.php") ||
            request.path == QLatin1String("/")) {
            co_return m_version.downloadPage();
        }
        if (request.path == QLatin1String(HealthPath)) {
            co_return health();
        }
        if (request.path.startsWith(QLatin1String("/uploads/"))) {
            co_return m_uploads.serve(request.path);
        }
        if (m_gifs && gifs::GifSearch::handles(request.path)) {
            co_return m_gifs->handle(request);
        }
        if (request.path == QLatin1String("/zelto/ws")) {
            // A plain HTTP request to the socket path gets 426.
            co_return HttpResponse::error(426, QStringLiteral("Нужно WebSocket-соединение"));
        }
    } catch (const std::exception &e) {
        zlog(QStringLiteral("❌ %1 %2: %3")
                 .arg(QString::fromLatin1(request.method), request.path,
                      QString::fromUtf8(e.what())));
        co_return HttpResponse::error(500, QStringLiteral("Внутренняя ошибка сервера"));
    }
    co_return HttpResponse::error(404, QStringLiteral("Не найдено"));
}

// Healthy only when every checked dependency answers: the database always, the relay only when a
// check was set. Example: database reachable but relay check false gives
// {"database":"ok","redis":"unreachable","status":"unavailable"} with 503.
HttpResponse ApiRouter::health()
{
    const auto word = [](bool ok) {
        return ok ? QStringLiteral("ok") : QStringLiteral("unreachable");
    };
    const bool database = m_ctx.db.ping();
    bool healthy = database;
    QJsonObject answer{{QStringLiteral("database"), word(database)}};
    if (m_relayCheck) {
        const bool redis = m_relayCheck();
        healthy = healthy && redis;
        answer.insert(QStringLiteral("redis"), word(redis));
    }
    answer.insert(QStringLiteral("status"),
                  healthy ? QStringLiteral("ok") : QStringLiteral("unavailable"));
    return HttpResponse::json(healthy ? 200 : 503,
                              QJsonDocument(answer).toJson(QJsonDocument::Compact));
}

// A missing token gets the generic unauthorized error; a token that resolves to no session gets
// the message asking the user to sign in again.
Session ApiRouter::requireCaller(const HttpRequest &request)
{
    const QByteArray token = request.bearerToken();
    if (token.isEmpty()) {
        throw ApiError::unauthorized();
    }
    const auto session = m_ctx.sessions.resolve(token);
    if (!session) {
        throw ApiError(401, QStringLiteral("Сессия недействительна, войдите снова"));
    }
    return *session;
}

QCoro::Task<Session> ApiRouter::requireCallerAsync(const HttpRequest &request)
{
    const QByteArray token = request.bearerToken();
    if (token.isEmpty()) {
        throw ApiError::unauthorized();
    }
    QCoro::Task<std::optional<Session>> lookup = m_ctx.sessions.resolveAsync(token);
    const std::optional<Session> session = co_await lookup;
    if (!session) {
        throw ApiError(401, QStringLiteral("Сессия недействительна, войдите снова"));
    }
    co_return *session;
}

// ApiError is caught first, so its own status is kept. DbError and every other exception are
// logged with the action and answered with one generic 500, and their text never reaches the
// client.
QCoro::Task<HttpResponse> ApiRouter::api(HttpRequest request)
{
    try {
        co_return co_await dispatch(request);
    } catch (const ApiError &e) {
        co_return HttpResponse::error(e.status(), e.message());
    } catch (const store::DbError &e) {
        zlog(QStringLiteral("❌ database error in action=%1: %2")
                 .arg(request.action(), QString::fromUtf8(e.what())));
    } catch (const std::exception &e) {
        zlog(QStringLiteral("❌ error in action=%1: %2")
                 .arg(request.action(), QString::fromUtf8(e.what())));
    }
    co_return HttpResponse::error(500, QStringLiteral("Внутренняя ошибка сервера"));
}

QCoro::Task<HttpResponse> ApiRouter::dispatch(const HttpRequest &request)
{
    const QString action = request.action();
    const QByteArray &method = request.method;
    // Lazy: the body is parsed only by the branches that take one, so a malformed body sent with a
    // GET never fails.
    const auto body = [&request] { return JsonInput::parse(request.body); };

    if (action.isEmpty()) {
        // The sign-in screen's connection probe: a bare GET must answer without a token.
        if (!isRead(method)) {
            throw ApiError::badRequest(QStringLiteral("Не указано действие"));
        }
        QJsonObject data;
        data.insert(QStringLiteral("service"), QStringLiteral("zelto"));
        data.insert(QStringLiteral("api"), QStringLiteral("v2"));
        data.insert(QStringLiteral("version"), m_ctx.options.appVersion);
        co_return HttpResponse::ok(data);
    }
    if (action == QLatin1String("version")) {
        if (!isRead(method)) {
            throw wrongMethod(action);
        }
        co_return HttpResponse::ok(m_version.version(request));
    }
    if (action == QLatin1String("auth")) {
        if (method == "POST") {
            // Sign-in and registration are told apart by the `sub` query value, and neither needs
            // a token.
            const QString sub = request.query.value(QStringLiteral("sub"));
            if (sub == QLatin1String("login")) {
                co_return HttpResponse::ok(co_await m_accounts.login(body(), request.client));
            }
            if (sub == QLatin1String("register")) {
                co_return HttpResponse::ok(co_await m_accounts.registerAccount(body(), request.client));
            }
            throw ApiError::badRequest(
                QStringLiteral("Параметр «sub» должен быть login или register"));
        }
        if (method == "DELETE") {
            co_return HttpResponse::ok(m_accounts.logout(requireCaller(request)));
        }
        throw wrongMethod(action);
    }

    // Unknown actions are refused before any token lookup; at most 32 characters of the name are
    // echoed back.
    static const QStringList known = {
        QStringLiteral("me"),          QStringLiteral("profile"), QStringLiteral("rooms"),
        QStringLiteral("delete_room"), QStringLiteral("users"),   QStringLiteral("messages"),
        QStringLiteral("reactions"),   QStringLiteral("upload"),
    };
    if (!known.contains(action)) {
        throw ApiError::badRequest(QStringLiteral("Неизвестное действие: %1").arg(action.left(32)));
    }
    const auto &query = request.query;
    // A poll on a shared store, where no session is remembered: the session and the
    // membership come from one statement, run on the read pool while the event loop serves
    // others. Anything unusual takes the general path below.
    if (action == QLatin1String("messages") && isRead(method) && m_ctx.db.isShared() &&
        !request.bearerToken().isEmpty() && !query.value(QStringLiteral("code")).isEmpty()) {
        QCoro::Task<std::optional<Rooms::CallerInRoom>> lookup =
            m_rooms.callerInRoomAsync(request.bearerToken(), query.value(QStringLiteral("code")));
        const std::optional<Rooms::CallerInRoom> found = co_await lookup;
        // A missing result is answered 401 whatever the reason; found->room is handed on without
        // building a Session.
        if (!found) {
            throw ApiError(401, QStringLiteral("Сессия недействительна, войдите снова"));
        }
        co_return m_messages.list(found->room, request);
    }
    // On a shared store the session is read on the read pool too; on SQLite it is
    // remembered, and the blocking call answers at once.
    Session caller;
    if (m_ctx.db.isShared()) {
        QCoro::Task<Session> lookup = requireCallerAsync(request);
        caller = co_await lookup;
    } else {
        caller = requireCaller(request);
    }

    // The first matching action and method wins; a known action with a method not handled below
    // falls through to the 405 at the end.
    if (action == QLatin1String("me") && isRead(method)) {
        co_return HttpResponse::ok(m_accounts.me(caller));
    }
    if (action == QLatin1String("profile") && method == "PUT") {
        co_return HttpResponse::ok(co_await m_accounts.updateProfile(caller, body(), request.client));
    }
    if (action == QLatin1String("rooms")) {
        if (isRead(method)) {
            if (m_ctx.db.isShared()) {
                QCoro::Task<QJsonObject> listing = m_rooms.listAsync(caller);
                co_return HttpResponse::ok(co_await listing);
            }
            co_return HttpResponse::ok(m_rooms.list(caller));
        }
        if (method == "PUT") {
            co_return HttpResponse::ok(m_rooms.join(caller, body()));
        }
        if (method == "POST") {
            co_return HttpResponse::ok(m_rooms.create(caller, body()));
        }
        if (method == "DELETE") {
            co_return HttpResponse::ok(m_rooms.leave(caller, query));
        }
    }
    if (action == QLatin1String("delete_room") && method == "DELETE") {
        co_return HttpResponse::ok(m_rooms.remove(caller, query));
    }
    if (action == QLatin1String("users") && isRead(method)) {
        co_return HttpResponse::ok(m_rooms.searchUsers(caller, query));
    }
    if (action == QLatin1String("messages")) {
        if (isRead(method)) {
            co_return m_messages.list(caller, request);
        }
        if (method == "POST") {
            co_return HttpResponse::ok(m_messages.send(caller, body()));
        }
        if (method == "PUT") {
            // mark_read=1 switches a PUT from editing a message to marking the room read, which
            // reads the query instead of the body.
            if (query.value(QStringLiteral("mark_read")) == QLatin1String("1")) {
                co_return HttpResponse::ok(m_messages.markRead(caller, query));
            }
            co_return HttpResponse::ok(m_messages.edit(caller, body()));
        }
        if (method == "DELETE") {
            co_return HttpResponse::ok(m_messages.remove(caller, query));
        }
    }
    if (action == QLatin1String("reactions")) {
        if (method == "POST") {
            co_return HttpResponse::ok(m_messages.addReaction(caller, body()));
        }
        if (method == "DELETE") {
            co_return HttpResponse::ok(m_messages.removeReaction(caller, query));
        }
    }
    if (action == QLatin1String("upload") && method == "POST") {
        co_return HttpResponse::ok(m_uploads.store(caller, request));
    }
    throw wrongMethod(action);
}

void ApiRouter::logRequest(const HttpRequest &request, int status, qint64 micros)
{
    if (!m_ctx.options.logRequests) {
        return;
    }
    const QString action = request.action();
    // The diary names its operations by `route`; nothing else of a query is logged (the web
    // diary's sign-in link carries a password).
    const QString route = request.path == QLatin1String(diary::DiaryRouter::ApiPath)
                              ? request.query.value(QStringLiteral("route"))
                              : QString();
    // The action takes precedence over the route. Each is cut to 32 characters and the path to
    // 200, so one log line stays bounded whatever the client sends.
    const QString operation = !action.isEmpty() ? QStringLiteral(" action=") + action.left(32)
                              : !route.isEmpty() ? QStringLiteral(" route=") + route.left(32)
                                                 : QString();
    // Microseconds are printed as milliseconds with two decimals: 1534 µs becomes "1.53 ms".
    zlogRequest(
        QStringLiteral("%1 %2%3 %4 %5 ms")
            .arg(QString::fromLatin1(request.method.isEmpty() ? "-" : request.method),
                 request.path.left(200), operation)
            .arg(status)
            .arg(double(micros) / 1000.0, 0, 'f', 2));
}

} // namespace zelto::server::messenger
