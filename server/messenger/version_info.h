#pragma once

#include "http/http_message.h"
#include "server_options.h"

#include <QJsonObject>

namespace zelto::server::messenger {

// The version check's answer and the download page that its address points to.
class VersionInfo
{
public:
    explicit VersionInfo(const ServerOptions &options) : m_options(options) {}

    // {version, download_url}; without a configured address the page on the host the client
    // used is named, when that Host header is a plain host[:port].
    QJsonObject version(const http::HttpRequest &request) const;
    http::HttpResponse downloadPage() const;

private:
    const ServerOptions &m_options;
};

} // namespace zelto::server::messenger
