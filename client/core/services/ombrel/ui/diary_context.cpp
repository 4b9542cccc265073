/*
 * Holds the diary's process-wide context pointer and derives the diary's endpoint and web page
 * address from the configured server. setCurrent only stores the pointer it is given, so whoever
 * installs a context must keep it alive while it is installed.
 */
#include "core/services/ombrel/ui/diary_context.h"

#include "core/services/ombrel/diary_api.h"

namespace zelto::ombrel {

namespace {
const DiaryContext *s_current = nullptr;
}

const DiaryContext *DiaryContext::current()
{
    return s_current;
}

void DiaryContext::setCurrent(const DiaryContext *context)
{
    s_current = context;
}

QString DiaryContext::endpoint() const
{
    return DiaryApi::endpointFor(server.host);
}

// The four query pairs are handed to the server settings' https builder, and the result is
// rendered fully encoded, so spaces or reserved characters in the username or password reach the
// page percent-escaped.
QString DiaryContext::webDiaryUrl(const QString &username, const QString &password) const
{
    return server
        .httpsUrl(QStringLiteral("/ombrel/"), {{QStringLiteral("username"), username},
                                                {QStringLiteral("password"), password},
                                                {QStringLiteral("token"), linkToken},
                                                {QStringLiteral("from"), QStringLiteral("zelto_ombrel")}})
        .toString(QUrl::FullyEncoded);
}

} // namespace zelto::ombrel
