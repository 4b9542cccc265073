#pragma once

#include "diary/account_link.h"
#include "diary/diary_accounts.h"
#include "diary/diary_context.h"
#include "diary/grades.h"
#include "diary/home.h"
#include "diary/homework.h"
#include "diary/schedule.h"
#include "diary/school_catalog.h"
#include "diary/students.h"
#include "diary/web_diary.h"
#include "http/request_handler.h"

namespace zelto::server::diary {

// Everything under /ombrel/: the diary's JSON endpoint (the operation named by `route`, the
// record by `id`), the web diary page and the account linking. Every answer of the endpoint
// is a JSON object with `ok`; refusals carry a Russian `error`, a missing or dead token 401.
class DiaryRouter
{
public:
    static constexpr auto ApiPath = "/ombrel/api/school_diary_api.php";

    explicit DiaryRouter(DiaryContext &ctx);

    static bool handles(const QString &path);
    QCoro::Task<http::HttpResponse> handle(http::HttpRequest request);

    DiaryAccounts &accounts() { return m_accounts; }
    Schedule &schedule() { return m_schedule; }
    SchoolCatalog &catalog() { return m_catalog; }

private:
    QCoro::Task<http::HttpResponse> api(http::HttpRequest request);
    QCoro::Task<http::HttpResponse> dispatch(const http::HttpRequest &request, QString route);
    qint64 requireCallerId(const http::HttpRequest &request);
    DiaryUser loadCaller(qint64 userId);
    QString cacheKey(qint64 callerId, const QString &route, const http::QueryMap &query);
    QJsonObject read(const DiaryUser &caller, const QString &route, const http::QueryMap &query);

    DiaryContext &m_ctx;
    DiaryAccounts m_accounts;
    SchoolCatalog m_catalog;
    Students m_students;
    Grades m_grades;
    Homework m_homework;
    Schedule m_schedule;
    Home m_home;
    AccountLink m_link;
    WebDiary m_web;
};

} // namespace zelto::server::diary
