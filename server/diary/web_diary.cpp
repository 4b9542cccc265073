/*
 * Serves the server-rendered web diary under /ombrel/: static assets, sign-in by form or by a
 * query-string link, sign-out, a dashboard and starting a link to a Zelto account. handle() routes
 * by method and path, and turns ApiError and other exceptions into HTML error pages. Sign-in goes
 * from checkPassword to signedIn, which replaces the browser's session token and sets it in a
 * cookie; later requests find the user through that cookie in sessionUser(). The dashboard is
 * assembled from Schedule, Grades, Homework, SchoolCatalog and AccountLink results, with every
 * stored text passed through esc() before it is put into the HTML.
 */
#include "diary/web_diary.h"

#include "diary/derived_password.h"
#include "diary/diary_sessions.h"
#include "diary/school_catalog.h"
#include "diary/web_page.h"
#include "http/api_error.h"
#include "server_log.h"
#include "store/database.h"

#include <QJsonArray>

namespace zelto::server::diary {

using http::ApiError;
using http::HttpRequest;
using http::HttpResponse;

namespace {

// Every redirect in this file targets this path or this path with a failed= query.
const QString Home = QStringLiteral("/ombrel/");

QString esc(const QString &text)
{
    // Escapes the HTML special characters, so names, subjects and messages cannot add markup to a
    // page.
    return text.toHtmlEscaped();
}

// Turns an ISO yyyy-MM-dd date into dd.MM.yyyy; text that does not parse comes back unchanged.
QString shownDate(const QString &iso)
{
    const QDate date = QDate::fromString(iso, Qt::ISODate);
    return date.isValid() ? date.toString(QStringLiteral("dd.MM.yyyy")) : iso;
}

QString markSpan(const QString &mark)
{
    // Only a single digit gets an extra class: mark "5" gives class="mark m5", while "5+" or "н"
    // give plain class="mark".
    const QString kind = mark.size() == 1 && mark.at(0).isDigit() ? QStringLiteral(" m") + mark
                                                                   : QString();
    return QStringLiteral("<span class=\"mark%1\">%2</span>").arg(kind, esc(mark));
}

QString periodLabel(const QJsonObject &grade)
{
    const QString period = grade.value(QStringLiteral("period")).toString();
    if (period == QLatin1String("quarter")) {
        return QStringLiteral("Четверть %1").arg(grade.value(QStringLiteral("quarter")).toInt());
    }
    // Any period other than quarter or year, including a missing one, is labelled as a lesson
    // grade.
    return period == QLatin1String("year") ? QStringLiteral("Годовая") : QStringLiteral("За урок");
}

QByteArray sessionCookie(const QByteArray &token)
{
    // The cookie is limited to /ombrel/ paths, hidden from scripts, sent only over HTTPS and not
    // sent on cross-site requests.
    return QByteArray(WebDiary::CookieName) + '=' + token +
           "; Path=/ombrel/; HttpOnly; Secure; SameSite=Strict";
}

QByteArray clearedCookie()
{
    // Same name, path and flags as the session cookie with Max-Age=0, so the browser drops the
    // cookie that was set.
    return QByteArray(WebDiary::CookieName) +
           "=; Path=/ombrel/; Max-Age=0; HttpOnly; Secure; SameSite=Strict";
}

// Indexed by weekday minus one, matching the Schedule numbering 1 = Monday to 6 = Saturday.
const QStringList Weekdays = {QStringLiteral("Понедельник"), QStringLiteral("Вторник"),
                              QStringLiteral("Среда"),       QStringLiteral("Четверг"),
                              QStringLiteral("Пятница"),     QStringLiteral("Суббота")};

} // namespace

// Header names are compared with "cookie" in lower case. Each ;-separated pair is trimmed and the
// first one whose name matches is returned: for "a=1; x=abc" and name x the result is "abc". A
// pair starting with = is skipped, and no match gives an empty array.
QByteArray cookieValue(const HttpRequest &request, QByteArrayView name)
{
    for (const auto &h : request.headers) {
        if (h.first != "cookie") {
            continue;
        }
        for (const QByteArray &part : h.second.split(';')) {
            const QByteArray item = part.trimmed();
            const qsizetype eq = item.indexOf('=');
            if (eq > 0 && item.left(eq) == name) {
                return item.mid(eq + 1).trimmed();
            }
        }
    }
    return {};
}

QCoro::Task<HttpResponse> WebDiary::handle(HttpRequest request)
{
    const QString &path = request.path;
    // HEAD is routed like GET.
    const bool get = request.method == "GET" || request.method == "HEAD";
    try {
        if (get && path == QLatin1String("/ombrel/style.css")) {
            co_return styleSheet();
        }
        if (get && path == QLatin1String("/ombrel/logo.svg")) {
            co_return logo();
        }
        // The path without a trailing slash is redirected, so pages and the cookie path always see
        // /ombrel/.
        if (path == QLatin1String("/ombrel")) {
            co_return seeOther(Home);
        }
        if (get && path == Home) {
            // Any one of these three keys selects link sign-in, even when the others are missing;
            // signInByLink then checks the token first.
            if (request.query.contains(QStringLiteral("username")) ||
                request.query.contains(QStringLiteral("password")) ||
                request.query.contains(QStringLiteral("token"))) {
                co_return co_await signInByLink(std::move(request));
            }
            if (const auto user = sessionUser(request)) {
                co_return dashboard(*user);
            }
            co_return signInPage(request.query.value(QStringLiteral("failed")));
        }
        if (request.method == "POST") {
            if (path == QLatin1String("/ombrel/login")) {
                co_return co_await signInByForm(std::move(request));
            }
            if (path == QLatin1String("/ombrel/logout")) {
                co_return signOut(request);
            }
            if (path == QLatin1String("/ombrel/link")) {
                co_return startLink(request);
            }
        }
    } catch (const ApiError &e) {
        co_return webPage(e.status(), QStringLiteral("Ошибка"),
                          QStringLiteral("<main class=\"narrow\"><section class=\"card\">"
                                         "<h1>Ошибка</h1><p>%1</p></section></main>")
                              .arg(esc(e.message())));
    } catch (const std::exception &e) {
        zlog(QStringLiteral("❌ web diary %1: %2").arg(path.left(64), QString::fromUtf8(e.what())));
        co_return webPage(500, QStringLiteral("Ошибка"),
                          QStringLiteral("<main class=\"narrow\"><section class=\"card\">"
                                         "<h1>Внутренняя ошибка сервера</h1></section></main>"));
    }
    // Reached by any method or path not matched above, for example a POST to an unknown path or a
    // GET to /ombrel/login.
    co_return webPage(404, QStringLiteral("Не найдено"),
                      QStringLiteral("<main class=\"narrow\"><section class=\"card\">"
                                     "<h1>Страница не найдена</h1><p><a class=\"button\" "
                                     "href=\"/ombrel/\">Открыть дневник</a></p></section></main>"));
}

std::optional<DiaryUser> WebDiary::sessionUser(const HttpRequest &request)
{
    // A missing cookie gives an empty token, passed on to resolve() like any other value.
    const QByteArray token = cookieValue(request, CookieName);
    const auto id = m_ctx.sessions.resolve(token, DiarySessions::Kind::Web);
    return id ? loadDiaryUser(m_ctx.db, *id) : std::nullopt;
}

QCoro::Task<HttpResponse> WebDiary::signInByLink(HttpRequest request)
{
    const QString linkToken = request.query.value(QStringLiteral("token"));
    const QString &configured = m_ctx.options.diaryLinkToken;
    // With no link token configured, link sign-in always fails; sameSecret compares the supplied
    // token with the configured one.
    if (configured.isEmpty() || !sameSecret(linkToken, configured)) {
        co_return seeOther(Home + QStringLiteral("?failed=link"));
    }
    const auto alive = m_ctx.alive;
    std::optional<DiaryUser> user;
    try {
        user = co_await m_accounts.checkPassword(request.query.value(QStringLiteral("username")),
                                                 request.query.value(QStringLiteral("password")),
                                                 request.client, configured);
    } catch (const ApiError &e) {
        // 429 and 503 send the browser back to the sign-in page with the wait message; any other
        // status is rethrown to handle(), which renders it.
        if (e.status() == 429 || e.status() == 503) {
            co_return seeOther(Home + QStringLiteral("?failed=wait"));
        }
        throw;
    }
    // The alive handle was taken before the await and is checked before anything else runs on the
    // resumed coroutine.
    requireAlive(alive);
    if (!user) {
        co_return seeOther(Home + QStringLiteral("?failed=password"));
    }
    // The browser's current cookie is passed so signedIn can revoke that session before making a
    // new one.
    co_return signedIn(*user, cookieValue(request, CookieName));
}

QCoro::Task<HttpResponse> WebDiary::signInByForm(HttpRequest request)
{
    // The form arrives url-encoded in the body, so it is parsed like a query string.
    const http::QueryMap form = http::parseQuery(request.body);
    const auto alive = m_ctx.alive;
    std::optional<DiaryUser> user;
    try {
        user = co_await m_accounts.checkPassword(form.value(QStringLiteral("login")),
                                                 form.value(QStringLiteral("password")),
                                                 request.client);
    } catch (const ApiError &e) {
        if (e.status() == 429 || e.status() == 503) {
            co_return seeOther(Home + QStringLiteral("?failed=wait"));
        }
        throw;
    }
    requireAlive(alive);
    if (!user) {
        co_return seeOther(Home + QStringLiteral("?failed=password"));
    }
    co_return signedIn(*user, cookieValue(request, CookieName));
}

HttpResponse WebDiary::signedIn(const DiaryUser &user, const QByteArray &oldToken)
{
    // Revoking the old token first keeps a second sign-in in the same browser from leaving the
    // earlier session active.
    if (!oldToken.isEmpty()) {
        m_ctx.sessions.revoke(oldToken);
    }
    const QByteArray token = m_ctx.sessions.create(user.id, DiarySessions::Kind::Web);
    // A see-other redirect to the dashboard, so reloading after sign-in does not resend the form.
    HttpResponse response = seeOther(Home);
    response.headers.append(qMakePair(QByteArray("Set-Cookie"), sessionCookie(token)));
    return response;
}

HttpResponse WebDiary::signOut(const HttpRequest &request)
{
    const QByteArray token = cookieValue(request, CookieName);
    // Without a cookie there is nothing to revoke, but the clearing cookie is still sent.
    if (!token.isEmpty()) {
        m_ctx.sessions.revoke(token);
    }
    HttpResponse response = seeOther(Home);
    response.headers.append(qMakePair(QByteArray("Set-Cookie"), clearedCookie()));
    return response;
}

HttpResponse WebDiary::startLink(const HttpRequest &request)
{
    // Without a valid session the request is redirected home rather than refused.
    const auto user = sessionUser(request);
    if (!user) {
        return seeOther(Home);
    }
    if (!m_link.enabled()) {
        throw ApiError(503, QStringLiteral("Связывание с Zelto не настроено на сервере."));
    }
    // The request origin is passed to AccountLink.start; an empty result is answered with 400.
    const QString origin = requestOrigin(request);
    if (origin.isEmpty()) {
        throw ApiError::badRequest(QStringLiteral("Некорректный заголовок Host"));
    }
    const AccountLink::Started started = m_link.start(user->id, origin);
    // The lifetime count is divided by 60 000, i.e. read as milliseconds, and truncated to whole
    // minutes: 600 000 gives 10, and 90 000 gives 1.
    const qint64 minutes = m_ctx.options.diaryLinkRequestLifetime.count() / 60'000;
    return webPage(
        200, QStringLiteral("Связать с Zelto"),
        QStringLiteral(
            "<main class=\"narrow\"><section class=\"card\"><h1>Связать с Zelto</h1>"
            "<p>Откройте ссылку в приложении Zelto на этом устройстве и подтвердите "
            "вход. После этого веб-дневник можно будет открывать из Zelto.</p>"
            "<p><a class=\"button\" href=\"%1\">Открыть в Zelto</a></p>"
            "<p class=\"muted\">Ссылка действует %2 минут и только один раз:</p>"
            "<p class=\"link\">%1</p>"
            "<p><a href=\"/ombrel/\">Вернуться в дневник</a></p></section></main>")
            .arg(esc(started.appLink), QString::number(minutes)));
}

HttpResponse WebDiary::signInPage(const QString &failed)
{
    QString error;
    if (failed == QLatin1String("password")) {
        error = QStringLiteral("Неверный логин или пароль.");
    } else if (failed == QLatin1String("link")) {
        error = QStringLiteral("Ссылка для входа недействительна. Войдите с паролем дневника.");
    } else if (failed == QLatin1String("wait")) {
        error = QStringLiteral("Слишком много неудачных попыток входа. Повторите позже.");
    }
    const QString banner =
        error.isEmpty() ? QString() : QStringLiteral("<p class=\"error\">%1</p>").arg(esc(error));
    // Any non-empty failed value gives status 401, even an unknown one, which gets no banner.
    return webPage(failed.isEmpty() ? 200 : 401, QStringLiteral("Школьный дневник"),
                   QStringLiteral(
                       "<main class=\"narrow\"><section class=\"card\">"
                       "<div class=\"brand\"><span class=\"dot\"></span>Ombrel</div>"
                       "<h1>Школьный дневник</h1><p class=\"muted\">Вход в веб-дневник</p>%1"
                       "<form method=\"post\" action=\"/ombrel/login\">"
                       "<label for=\"login\">Логин</label>"
                       "<input type=\"text\" id=\"login\" name=\"login\" autocomplete=\"username\""
                       " required>"
                       "<label for=\"password\">Пароль</label>"
                       "<input type=\"password\" id=\"password\" name=\"password\""
                       " autocomplete=\"current-password\" required>"
                       "<button type=\"submit\">Войти</button></form></section></main>")
                       .arg(banner));
}

HttpResponse WebDiary::dashboard(const DiaryUser &user)
{
    // A pupil without a class name is labelled just Ученик.
    const QString who = user.isTeacher()
                            ? QStringLiteral("Учитель")
                            : (user.className.isEmpty() ? QStringLiteral("Ученик")
                                                        : QStringLiteral("Ученик, класс ") +
                                                              user.className);
    const QString header =
        QStringLiteral("<header class=\"top\"><div class=\"brand\"><span class=\"dot\"></span>"
                       "Ombrel</div><div class=\"actions\"><span class=\"who\">%1 · %2</span>"
                       "<form method=\"post\" action=\"/ombrel/logout\"><button class=\"quiet\""
                       " type=\"submit\">Выйти</button></form></div></header>")
            .arg(esc(user.fullName), esc(who));
    // Teachers and pupils get different sections; the Zelto link section is appended for both.
    const QString body = user.isTeacher() ? teacherSections(user) : pupilSections(user);
    return webPage(200, QStringLiteral("Школьный дневник"),
                   header + QStringLiteral("<main>") + body + linkSection(user) +
                       QStringLiteral("</main>"));
}

QString WebDiary::pupilSections(const DiaryUser &user)
{
    QString html = QStringLiteral("<h1>%1</h1><p class=\"muted\">Сегодня: %2</p>")
                       .arg(esc(user.fullName),
                            esc(m_ctx.today().toString(QStringLiteral("dd.MM.yyyy"))));

    html += QStringLiteral("<h2>Расписание на неделю</h2><div class=\"grid week\">");
    // A pupil with no class (classId 0 or below) still gets six day cards, each saying there are
    // no lessons.
    for (int day = 1; day <= 6; ++day) {
        const QJsonArray lessons =
            user.classId > 0 ? m_schedule.lessons(user.classId, day) : QJsonArray();
        html += QStringLiteral("<section class=\"card\"><h3>%1</h3>").arg(Weekdays.at(day - 1));
        if (lessons.isEmpty()) {
            html += QStringLiteral("<p class=\"muted\">Уроков нет</p>");
        } else {
            html += QStringLiteral("<table><tr><th>№</th><th>Предмет</th><th>Время</th>"
                                   "<th>Каб.</th></tr>");
            for (const auto &value : lessons) {
                const QJsonObject l = value.toObject();
                // The lesson number is filled by its own arg call first, so its %1 is used before
                // the four string placeholders are filled as %2 to %5.
                html += QStringLiteral("<tr><td class=\"n\">%1</td><td>%2</td><td class=\"t\">%3–%4</td>"
                                       "<td>%5</td></tr>")
                            .arg(l.value(QStringLiteral("lesson_num")).toInt())
                            .arg(esc(l.value(QStringLiteral("subject")).toString()),
                                 esc(l.value(QStringLiteral("time_start")).toString()),
                                 esc(l.value(QStringLiteral("time_end")).toString()),
                                 esc(l.value(QStringLiteral("cabinet")).toString()));
            }
            html += QStringLiteral("</table>");
        }
        html += QStringLiteral("</section>");
    }
    html += QStringLiteral("</div>");

    // The summary drives the grade section: one card per subject in it, with average, lesson
    // marks, quarter marks and year mark each shown only when present.
    const QJsonObject grades = m_grades.forStudent(user.id);
    html += QStringLiteral("<h2>Оценки</h2>");
    const QJsonArray summary = grades.value(QStringLiteral("summary")).toArray();
    if (summary.isEmpty()) {
        html += QStringLiteral("<p class=\"muted\">Оценок пока нет.</p>");
    } else {
        html += QStringLiteral("<div class=\"grid\">");
        const QJsonArray all = grades.value(QStringLiteral("grades")).toArray();
        for (const auto &value : summary) {
            const QJsonObject s = value.toObject();
            const QString subject = s.value(QStringLiteral("subject")).toString();
            html += QStringLiteral("<section class=\"card\"><h3>%1</h3>").arg(esc(subject));
            if (s.contains(QStringLiteral("average"))) {
                html += QStringLiteral("<p class=\"stat\">Средний балл: <b>%1</b></p>")
                            .arg(esc(s.value(QStringLiteral("average")).toString()));
            }
            QString chips;
            // Lesson marks are picked from the full grade list by matching subject name and period
            // lesson, so this loop runs over every grade for each subject.
            for (const auto &g : all) {
                const QJsonObject grade = g.toObject();
                if (grade.value(QStringLiteral("subject")).toString() == subject &&
                    grade.value(QStringLiteral("period")).toString() == QLatin1String("lesson")) {
                    chips += markSpan(grade.value(QStringLiteral("grade")).toString());
                }
            }
            if (!chips.isEmpty()) {
                html += QStringLiteral("<p class=\"muted\">За уроки</p><div class=\"marks\">") +
                        chips + QStringLiteral("</div>");
            }
            const QJsonObject quarters = s.value(QStringLiteral("quarters")).toObject();
            if (!quarters.isEmpty()) {
                html += QStringLiteral("<p class=\"muted\">За четверти</p><div class=\"marks\">");
                // Quarter marks are listed in the key order of the JSON object, shown as the key
                // followed by its mark.
                for (auto it = quarters.begin(); it != quarters.end(); ++it) {
                    html += QStringLiteral("<span class=\"stat\">%1 четв.</span>").arg(esc(it.key())) +
                            markSpan(it.value().toString());
                }
                html += QStringLiteral("</div>");
            }
            if (s.contains(QStringLiteral("year"))) {
                html += QStringLiteral("<p class=\"muted\">Годовая</p><div class=\"marks\">") +
                        markSpan(s.value(QStringLiteral("year")).toString()) +
                        QStringLiteral("</div>");
            }
            html += QStringLiteral("</section>");
        }
        html += QStringLiteral("</div>");
    }

    html += QStringLiteral("<h2>Домашние задания</h2>");
    // Homework is asked for the pupil's class with today's ISO date and a count of 50; a pupil
    // without a class gets none.
    const QJsonArray homework =
        user.classId > 0 ? m_homework.open(user.classId, m_ctx.today().toString(Qt::ISODate), 50)
                         : QJsonArray();
    if (homework.isEmpty()) {
        html += QStringLiteral("<p class=\"muted\">Домашних заданий пока нет.</p>");
    } else {
        html += QStringLiteral("<div class=\"grid\">");
        for (const auto &value : homework) {
            const QJsonObject h = value.toObject();
            const QString teacher = h.value(QStringLiteral("teacher")).toString();
            html += QStringLiteral("<section class=\"card\"><h3>%1</h3><p class=\"muted\">На %2%3"
                                   "</p><p>%4</p></section>")
                        .arg(esc(h.value(QStringLiteral("subject")).toString()),
                             shownDate(h.value(QStringLiteral("lesson_date")).toString()),
                             teacher.isEmpty() ? QString() : QStringLiteral(" · ") + esc(teacher),
                             esc(h.value(QStringLiteral("description")).toString()));
        }
        html += QStringLiteral("</div>");
    }
    return html;
}

QString WebDiary::teacherSections(const DiaryUser &user)
{
    QString html = QStringLiteral("<h1>%1</h1><p class=\"muted\">Сегодня: %2</p>")
                       .arg(esc(user.fullName),
                            esc(m_ctx.today().toString(QStringLiteral("dd.MM.yyyy"))));
    html += QStringLiteral("<h2>Классы</h2>");
    // A catalog is built on the spot over the same context to reuse its class list and pupil
    // counts.
    const QJsonArray classes = SchoolCatalog(m_ctx).classes().value(QStringLiteral("classes")).toArray();
    if (classes.isEmpty()) {
        html += QStringLiteral("<p class=\"muted\">Классов пока нет.</p>");
    } else {
        html += QStringLiteral("<section class=\"card\"><table><tr><th>Класс</th><th>Учеников</th>"
                               "</tr>");
        for (const auto &value : classes) {
            const QJsonObject c = value.toObject();
            html += QStringLiteral("<tr><td>%1</td><td>%2</td></tr>")
                        .arg(esc(c.value(QStringLiteral("name")).toString()),
                             QString::number(c.value(QStringLiteral("student_count")).toInteger()));
        }
        html += QStringLiteral("</table></section>");
    }
    html += QStringLiteral("<h2>Последние выставленные оценки</h2>");
    // Asks for the grades this teacher set, with a count of 30.
    const QJsonArray grades = m_grades.setBy(user.id, 30).value(QStringLiteral("grades")).toArray();
    if (grades.isEmpty()) {
        html += QStringLiteral("<p class=\"muted\">Оценок пока нет.</p>");
    } else {
        html += QStringLiteral("<section class=\"card\"><table><tr><th>Оценка</th><th>Ученик</th>"
                               "<th>Предмет</th></tr>");
        for (const auto &value : grades) {
            const QJsonObject g = value.toObject();
            // Each row shows the mark chip, pupil, subject, and beneath the subject the period
            // label and the shown grade date.
            html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3<br><span class=\"muted\">%4 · %5</span></td></tr>")
                        .arg(markSpan(g.value(QStringLiteral("grade")).toString()),
                             esc(g.value(QStringLiteral("student")).toString()),
                             esc(g.value(QStringLiteral("subject")).toString()),
                             esc(periodLabel(g)),
                             shownDate(g.value(QStringLiteral("grade_date")).toString()));
        }
        html += QStringLiteral("</table></section>");
    }
    return html;
}

QString WebDiary::linkSection(const DiaryUser &user)
{
    QString html = QStringLiteral("<h2>Zelto</h2><section class=\"card\">");
    // An empty login is read as no linked account.
    const QString linked = m_link.linkedLogin(user.id);
    if (!linked.isEmpty()) {
        html += QStringLiteral("<p>Дневник связан с аккаунтом Zelto <b>%1</b>.</p>").arg(esc(linked));
    } else {
        html += QStringLiteral("<p class=\"muted\">Свяжите дневник с аккаунтом Zelto, чтобы "
                               "открывать веб-дневник из приложения.</p>");
    }
    // The button is shown only when linking is enabled, which startLink also checks, so the page
    // does not offer a form that would only return 503.
    if (m_link.enabled()) {
        html += QStringLiteral("<form method=\"post\" action=\"/ombrel/link\"><button "
                               "type=\"submit\">%1</button></form>")
                    .arg(linked.isEmpty() ? QStringLiteral("Связать с Zelto")
                                          : QStringLiteral("Связать с другим аккаунтом Zelto"));
    }
    return html + QStringLiteral("</section>");
}

} // namespace zelto::server::diary
