#pragma once

#include "diary/account_link.h"
#include "diary/diary_accounts.h"
#include "diary/diary_context.h"
#include "diary/grades.h"
#include "diary/homework.h"
#include "diary/schedule.h"

#include <QCoro/QCoroTask>

namespace zelto::server::diary {

// The web diary at /ombrel/: a server-rendered page (a pupil's week, grades and homework; a
// teacher's classes and latest grades) behind a session cookie. The messenger opens it with
// the credentials in the query; they are checked once, traded for the cookie, and the browser
// is sent on to /ombrel/ without them, so the password stays out of the address bar, the
// history and the logs. A sign-in form serves everyone else.
class WebDiary
{
public:
    static constexpr auto CookieName = "ombrel_session";

    WebDiary(DiaryContext &ctx, DiaryAccounts &accounts, Schedule &schedule, Grades &grades,
             Homework &homework, AccountLink &link)
        : m_ctx(ctx), m_accounts(accounts), m_schedule(schedule), m_grades(grades),
          m_homework(homework), m_link(link)
    {}

    QCoro::Task<http::HttpResponse> handle(http::HttpRequest request);

private:
    QCoro::Task<http::HttpResponse> signInByLink(http::HttpRequest request);
    QCoro::Task<http::HttpResponse> signInByForm(http::HttpRequest request);
    http::HttpResponse signedIn(const DiaryUser &user, const QByteArray &oldToken);
    http::HttpResponse signOut(const http::HttpRequest &request);
    http::HttpResponse startLink(const http::HttpRequest &request);
    http::HttpResponse signInPage(const QString &failed);
    http::HttpResponse dashboard(const DiaryUser &user);
    QString pupilSections(const DiaryUser &user);
    QString teacherSections(const DiaryUser &user);
    QString linkSection(const DiaryUser &user);
    std::optional<DiaryUser> sessionUser(const http::HttpRequest &request);

    DiaryContext &m_ctx;
    DiaryAccounts &m_accounts;
    Schedule &m_schedule;
    Grades &m_grades;
    Homework &m_homework;
    AccountLink &m_link;
};

// The value of one cookie of the request, or empty.
QByteArray cookieValue(const http::HttpRequest &request, QByteArrayView name);

} // namespace zelto::server::diary
