#pragma once

#include "http/http_message.h"

#include <QString>

namespace zelto::server::diary {

// The web diary's pages share one frame: Russian HTML, one stylesheet of our own, no script,
// and headers that keep the page out of frames, caches and other sites' reach.
http::HttpResponse webPage(int status, const QString &title, const QString &bodyHtml);
// Adds the security headers every web diary answer carries.
void addPageHeaders(http::HttpResponse &response);
// A 303 to `location` (a path of ours).
http::HttpResponse seeOther(const QString &location);

http::HttpResponse styleSheet();
http::HttpResponse logo();

} // namespace zelto::server::diary
