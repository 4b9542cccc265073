#pragma once

#include "diary/diary_context.h"

#include <QCoro/QCoroTask>

namespace zelto::server::diary {

// Links a diary account to a messenger account through the messenger's service authorization:
// a signed-in diary user starts a single-use request; the messenger opens its description
// (JSON at /ombrel/link/request), shows it to its user and, on consent, opens the answer
// address with the messenger login, user id, the password derived for the request's token
// and the token itself. The answer is checked against all four before the link is stored.
class AccountLink
{
public:
    explicit AccountLink(DiaryContext &ctx) : m_ctx(ctx) {}

    static bool handles(const QString &path);
    QCoro::Task<http::HttpResponse> handle(http::HttpRequest request);

    // Linking needs the password prefix the messenger derives with.
    bool enabled() const { return !m_ctx.options.diaryPasswordPrefix.isEmpty(); }

    struct Started
    {
        QString descriptionUrl;
        QString appLink; // zelto://auth?auth_data=…
    };
    // A new request for the diary account; `origin` is "https://host[:port]".
    Started start(qint64 diaryUserId, const QString &origin);

    // The messenger login the diary account is linked to, or empty.
    QString linkedLogin(qint64 diaryUserId);

    static constexpr auto ServiceName = "Ombrel — школьный дневник";

private:
    http::HttpResponse description(const http::HttpRequest &request);
    http::HttpResponse answer(const http::HttpRequest &request);

    DiaryContext &m_ctx;
};

// "https://" + the request's Host, when it is a plain host[:port]; empty otherwise.
QString requestOrigin(const http::HttpRequest &request);

} // namespace zelto::server::diary
