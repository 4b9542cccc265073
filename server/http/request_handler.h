#pragma once

#include "http/http_message.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace zelto::server::http {

// What the handler allows for a request's body, decided from the head alone so that an
// unauthorised or oversized upload is refused before its bytes are read.
struct BodyPlan
{
    qint64 limit = 1024 * 1024;
    bool toFile = false;
    QString tooLargeMessage = QStringLiteral("Слишком большой запрос");
    std::optional<HttpResponse> refusal;
};

// The application side of HttpServer: plans bodies, answers requests and logs them.
class RequestHandler
{
public:
    virtual ~RequestHandler() = default;
    virtual BodyPlan planBody(const HttpRequest &head) = 0;
    virtual QCoro::Task<HttpResponse> handle(HttpRequest request) = 0;
    virtual void logRequest(const HttpRequest &request, int status, qint64 micros) = 0;
};

} // namespace zelto::server::http
