#pragma once

#include "diary/diary_router.h"
#include "gifs/gif_search.h"
#include "http/request_handler.h"

#include "messenger/accounts.h"
#include "messenger/context.h"
#include "messenger/messages.h"
#include "messenger/rooms.h"
#include "messenger/uploads.h"
#include "messenger/version_info.h"
#include <functional>

namespace zelto::server::messenger {

// Maps each request to its operation: the JSON endpoint by `action` and method, the download
// page, the uploaded files. Resolves the caller's bearer token, turns every refusal into the
// envelope (never a bare 500 or a crash) and writes the one log line per request.
class ApiRouter : public http::RequestHandler
{
public:
    static constexpr auto ApiPath = "/zelto/api/v2.php";

    ApiRouter(Context &ctx, Accounts &accounts, Rooms &rooms, Messages &messages, Uploads &uploads,
              VersionInfo &version);

    http::BodyPlan planBody(const http::HttpRequest &head) override;
    QCoro::Task<http::HttpResponse> handle(http::HttpRequest request) override;
    void logRequest(const http::HttpRequest &request, int status, qint64 micros) override;

    // The stand-in GIF search under /v1/gifs/ and /gifs/samples/; none: those paths are 404.
    void setGifSearch(const gifs::GifSearch *gifs) { m_gifs = gifs; }
    // The school diary under /ombrel/; none: those paths are 404.
    void setDiary(diary::DiaryRouter *diary) { m_diary = diary; }

    // The load balancer's health check: 200 while this instance can reach its database (and
    // Redis, when it has one), 503 otherwise, so the balancer sends its clients elsewhere.
    static constexpr const char *HealthPath = "/healthz";
    void setRelayCheck(std::function<bool()> check) { m_relayCheck = std::move(check); }

private:
    QCoro::Task<http::HttpResponse> api(http::HttpRequest request);
    http::HttpResponse health();
    QCoro::Task<http::HttpResponse> dispatch(const http::HttpRequest &request);
    Session requireCaller(const http::HttpRequest &request);
    // The same on the database's read pool (a shared store). `request` outlives the call: it
    // is the dispatching coroutine's own.
    QCoro::Task<Session> requireCallerAsync(const http::HttpRequest &request);

    Context &m_ctx;
    Accounts &m_accounts;
    Rooms &m_rooms;
    Messages &m_messages;
    Uploads &m_uploads;
    VersionInfo &m_version;
    const gifs::GifSearch *m_gifs = nullptr;
    diary::DiaryRouter *m_diary = nullptr;
    std::function<bool()> m_relayCheck;
};

} // namespace zelto::server::messenger
