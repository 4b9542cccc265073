/*
 * Serves everything under /ombrel/: the JSON endpoint at ApiPath, account linking, and the web
 * diary for every other path. An endpoint call goes from api to dispatch. api turns an ApiError
 * into its status and any other exception into a logged 500. dispatch checks the route, resolves
 * the bearer token, then either reads (GET or HEAD, through the answer cache) or writes (teachers
 * only, after which the whole cache is cleared). read decides per route what a pupil may see,
 * pinning queries to the pupil's own class or id, or refusing.
 */
#include "diary/diary_router.h"

#include "diary/diary_sessions.h"
#include "diary/diary_validation.h"
#include "http/api_error.h"
#include "server_log.h"
#include "store/database.h"

namespace zelto::server::diary {

using http::ApiError;
using http::HttpRequest;
using http::HttpResponse;
using http::JsonInput;

namespace {

// HEAD takes the same read path as GET, cache included.
bool isRead(const QByteArray &method)
{
    return method == "GET" || method == "HEAD";
}

ApiError wrongMethod(const QString &route)
{
    return ApiError(405, QStringLiteral("Метод не поддерживается для маршрута «%1»").arg(route));
}

ApiError teachersOnly()
{
    return ApiError::forbidden(QStringLiteral("Это доступно только учителю"));
}

// Checked before the token, so an unknown route gives 404 even without a sign-in.
const QStringList &knownRoutes()
{
    static const QStringList routes = {
        QStringLiteral("login"),    QStringLiteral("me"),      QStringLiteral("logout"),
        QStringLiteral("home"),     QStringLiteral("schedule"), QStringLiteral("grades"),
        QStringLiteral("homework"), QStringLiteral("classes"), QStringLiteral("subjects"),
        QStringLiteral("students"),
    };
    return routes;
}

// Only the schedule route calls this. Example: day=7 or day=x gives the range 400, while a missing
// or blank day gives the missing-parameter 400.
int dayOf(const http::QueryMap &query)
{
    const QString text = query.value(QStringLiteral("day")).trimmed();
    bool ok = false;
    const int day = text.toInt(&ok);
    // The empty check runs before the range check, so an absent parameter gets its own message
    // instead of the range one.
    if (text.isEmpty()) {
        throw ApiError::badRequest(QStringLiteral("Не указан параметр «day»"));
    }
    if (!ok || day < 1 || day > 6) {
        throw ApiError::badRequest(
            QStringLiteral("Параметр «day» должен быть числом от 1 (понедельник) до 6 (суббота)"));
    }
    return day;
}

} // namespace

// Members are built in declaration order: m_accounts comes before m_students and m_web, and
// m_grades, m_homework, m_schedule and m_link come before m_home and m_web, so every member passed
// here is already constructed.
DiaryRouter::DiaryRouter(DiaryContext &ctx)
    : m_ctx(ctx), m_accounts(ctx), m_catalog(ctx), m_students(ctx, m_accounts), m_grades(ctx),
      m_homework(ctx), m_schedule(ctx), m_home(ctx, m_schedule, m_homework, m_grades),
      m_link(ctx), m_web(ctx, m_accounts, m_schedule, m_grades, m_homework, m_link)
{}

bool DiaryRouter::handles(const QString &path)
{
    // Matches /ombrel itself and any path below it, but not a sibling such as /ombrelx.
    return path == QLatin1String("/ombrel") || path.startsWith(QLatin1String("/ombrel/"));
}

QCoro::Task<HttpResponse> DiaryRouter::handle(HttpRequest request)
{
    // Only an exact match reaches the endpoint; AccountLink claims its own paths next, and
    // everything left falls to the web diary.
    if (request.path == QLatin1String(ApiPath)) {
        co_return co_await api(std::move(request));
    }
    if (AccountLink::handles(request.path)) {
        co_return co_await m_link.handle(std::move(request));
    }
    co_return co_await m_web.handle(std::move(request));
}

qint64 DiaryRouter::requireCallerId(const HttpRequest &request)
{
    const QByteArray token = request.bearerToken();
    // A missing token and an unknown or expired one both give 401, each with its own message; the
    // session must be of the Api kind.
    if (token.isEmpty()) {
        throw ApiError(401, QStringLiteral("Требуется вход в дневник"));
    }
    const auto userId = m_ctx.sessions.resolve(token, DiarySessions::Kind::Api);
    if (!userId) {
        throw ApiError(401, QStringLiteral("Сессия дневника недействительна, войдите снова"));
    }
    return *userId;
}

DiaryUser DiaryRouter::loadCaller(qint64 userId)
{
    const auto user = loadDiaryUser(m_ctx.db, userId);
    // The session can outlive its account; a missing account is reported like a dead session, with
    // 401.
    if (!user) {
        throw ApiError(401, QStringLiteral("Сессия дневника недействительна, войдите снова"));
    }
    return *user;
}

QCoro::Task<HttpResponse> DiaryRouter::api(HttpRequest request)
{
    // The route is trimmed here, and log lines cut it to 32 characters.
    const QString route = request.query.value(QStringLiteral("route")).trimmed();
    try {
        co_return co_await dispatch(request, route);
    } catch (const ApiError &e) {
        co_return errorAnswer(e.status(), e.message());
    } catch (const store::DbError &e) {
        zlog(QStringLiteral("❌ database error in diary route=%1: %2")
                 .arg(route.left(32), QString::fromUtf8(e.what())));
    } catch (const std::exception &e) {
        zlog(QStringLiteral("❌ error in diary route=%1: %2")
                 .arg(route.left(32), QString::fromUtf8(e.what())));
    }
    co_return errorAnswer(500, QStringLiteral("Внутренняя ошибка сервера"));
}

QCoro::Task<HttpResponse> DiaryRouter::dispatch(const HttpRequest &request, QString route)
{
    const QByteArray &method = request.method;
    if (route.isEmpty()) {
        throw ApiError::badRequest(QStringLiteral("Не указан маршрут API (параметр route)"));
    }
    if (!knownRoutes().contains(route)) {
        throw ApiError::notFound(QStringLiteral("Неизвестный маршрут API: %1").arg(route.left(32)));
    }
    // Sign-in is the only route that needs no token, and it takes only POST.
    if (route == QLatin1String("login")) {
        if (method != "POST") {
            throw wrongMethod(route);
        }
        co_return okAnswer(co_await m_accounts.login(JsonInput::parse(request.body), request.client));
    }

    // From here on every route needs a valid API session, checked even before the method.
    const qint64 callerId = requireCallerId(request);
    // Reads: logout is refused, and me skips the cache because it always loads the current
    // account.
    if (isRead(method)) {
        if (route == QLatin1String("logout")) {
            throw wrongMethod(route);
        }
        if (route == QLatin1String("me")) {
            co_return okAnswer(m_accounts.me(loadCaller(callerId)));
        }
        // A cached answer was made for this very caller and query, and every change of the
        // diary (a pupil's class and role included) drops all of them: no need to load the
        // caller to serve it again.
        // Instances sharing the store cannot see each other's changes: no cache then.
        const bool cacheable = !m_ctx.db.isShared();
        const QString key = cacheKey(callerId, route, request.query);
        // A hit sends the stored body as it is; a miss builds it with read and stores it only when
        // the store is not shared.
        if (const QByteArray *cached = cacheable ? m_ctx.cache.find(key) : nullptr) {
            co_return HttpResponse::json(200, *cached);
        }
        QByteArray bytes = okBytes(read(loadCaller(callerId), route, request.query));
        if (cacheable) {
            m_ctx.cache.insert(key, bytes);
        }
        co_return HttpResponse::json(200, std::move(bytes));
    }
    // Writes load the caller first, so the role used for the permission check is current.
    const DiaryUser caller = loadCaller(callerId);
    if (route == QLatin1String("logout")) {
        if (method != "POST") {
            throw wrongMethod(route);
        }
        m_accounts.logout(request.bearerToken());
        co_return okAnswer();
    }

    // Writes: which route takes which method, then who may.
    const bool post = method == "POST";
    const bool put = method == "PUT";
    const bool del = method == "DELETE";
    // grades, homework, classes and subjects take POST to add and DELETE to remove; students also
    // take PUT to update. home, schedule and me have no writes, so any write method on them gives
    // 405.
    const bool allowed =
        (route == QLatin1String("grades") || route == QLatin1String("homework") ||
         route == QLatin1String("classes") || route == QLatin1String("subjects"))
            ? post || del
        : route == QLatin1String("students") ? post || put || del
                                             : false;
    if (!allowed) {
        throw wrongMethod(route);
    }
    // The method is checked before the role, so a pupil using a wrong method gets 405, not 403.
    if (!caller.isTeacher()) {
        throw ApiError::forbidden(QStringLiteral("Ученик не может изменять данные дневника"));
    }
    // The body and id are parsed only when a branch needs them, so a DELETE needs no body and a
    // POST needs no id.
    const auto body = [&request] { return JsonInput::parse(request.body); };
    const auto id = [&request] { return requiredQueryId(request.query, QStringLiteral("id")); };
    QJsonObject answer;
    if (route == QLatin1String("grades")) {
        answer = post ? m_grades.add(caller, body()) : m_grades.remove(id());
    } else if (route == QLatin1String("homework")) {
        answer = post ? m_homework.add(caller, body()) : m_homework.remove(id());
    } else if (route == QLatin1String("classes")) {
        answer = post ? m_catalog.addClass(body()) : m_catalog.deleteClass(id());
    } else if (route == QLatin1String("subjects")) {
        answer = post ? m_catalog.addSubject(body()) : m_catalog.deleteSubject(id());
    } else if (post) {
        answer = co_await m_students.add(body());
    } else if (put) {
        answer = co_await m_students.update(id(), body());
    } else {
        answer = m_students.remove(id());
    }
    // Only a successful write drops the cached answers; a write that throws returns before this
    // line and leaves the cache as it was.
    m_ctx.cache.clear();
    co_return okAnswer(answer);
}

QString DiaryRouter::cacheKey(qint64 callerId, const QString &route, const http::QueryMap &query)
{
    // Validates the parameters on the way, so a bad one is refused before any cache lookup.
    const auto classId = optionalQueryId(query, QStringLiteral("class_id"));
    const auto studentId = optionalQueryId(query, QStringLiteral("student_id"));
    const int day = route == QLatin1String("schedule") ? dayOf(query) : 0;
    // Fields are joined with '|': caller, route, class_id, student_id, day, then today's date for
    // home only, with absent ids and day as 0. Example: caller 7 reading schedule for class 3 on
    // day 2 gives 7|schedule|3|0|2|, and the date keeps yesterday's home page from being served
    // after midnight.
    return QString::number(callerId) + QLatin1Char('|') + route + QLatin1Char('|') +
           QString::number(classId.value_or(0)) + QLatin1Char('|') +
           QString::number(studentId.value_or(0)) + QLatin1Char('|') + QString::number(day) +
           QLatin1Char('|') +
           // The home page is the page of a day.
           (route == QLatin1String("home") ? m_ctx.today().toString(Qt::ISODate) : QString());
}

QJsonObject DiaryRouter::read(const DiaryUser &caller, const QString &route,
                              const http::QueryMap &query)
{
    // Parses the same parameters as cacheKey, which dispatch always calls first, so they are
    // already validated on that path.
    const auto classId = optionalQueryId(query, QStringLiteral("class_id"));
    const auto studentId = optionalQueryId(query, QStringLiteral("student_id"));
    const int day = route == QLatin1String("schedule") ? dayOf(query) : 0;

    QJsonObject answer;
    if (route == QLatin1String("home")) {
        answer = m_home.overview(caller);
    } else if (route == QLatin1String("schedule")) {
        // A pupil may pass class_id only when it is their own; a teacher may name any class that
        // exists, or none, which gives class 0.
        if (!caller.isTeacher() && classId && *classId != caller.classId) {
            throw ApiError::forbidden(QStringLiteral("Ученик видит только расписание своего класса"));
        }
        const qint64 cls = caller.isTeacher() ? classId.value_or(0) : caller.classId;
        if (caller.isTeacher() && classId &&
            !m_ctx.db.scalar(QStringLiteral("SELECT 1 FROM diary_classes WHERE id = ?"), {*classId})
                 .isValid()) {
            throw ApiError::notFound(QStringLiteral("Класс не найден"));
        }
        // A pupil with no class gets an empty list instead of a lookup for class 0.
        answer.insert(QStringLiteral("lessons"), !caller.isTeacher() && cls == 0
                                                     ? QJsonArray()
                                                     : m_schedule.lessons(cls, day));
    } else if (route == QLatin1String("grades")) {
        // Pupils always get their own grades; naming another pupil or another class gives 403.
        if (!caller.isTeacher()) {
            if ((studentId && *studentId != caller.id) ||
                (classId && *classId != caller.classId)) {
                throw ApiError::forbidden(QStringLiteral("Ученик видит только свои оценки"));
            }
            answer = m_grades.forStudent(caller.id);
        } else if (studentId) {
            // The returned record is discarded; only the exception matters.
            m_students.student(*studentId); // 404 for anyone but a pupil
            answer = m_grades.forStudent(*studentId);
        } else if (classId) {
            answer = m_grades.forClass(*classId);
        } else {
            // With neither id, a teacher gets setBy for their own id.
            answer = m_grades.setBy(caller.id, 100);
        }
    } else if (route == QLatin1String("homework")) {
        if (!caller.isTeacher() && classId && *classId != caller.classId) {
            throw ApiError::forbidden(
                QStringLiteral("Ученик видит только домашние задания своего класса"));
        }
        // Teachers may filter by class or pass none (0); pupils are pinned to their own class, and
        // a pupil with no class gets an empty list.
        answer = !caller.isTeacher() && caller.classId == 0
                     ? QJsonObject{{QStringLiteral("homework"), QJsonArray()}}
                     : m_homework.list(caller.isTeacher() ? classId.value_or(0) : caller.classId);
    } else if (!caller.isTeacher()) {
        // The remaining routes, classes, subjects and students, are for teachers only.
        throw teachersOnly();
    } else if (route == QLatin1String("classes")) {
        answer = m_catalog.classes();
    } else if (route == QLatin1String("subjects")) {
        answer = m_catalog.subjects();
    } else {
        // students takes an optional class_id filter.
        answer = m_students.list(classId);
    }
    return answer;
}

} // namespace zelto::server::diary
