#pragma once

#include "http/http_message.h"

#include <QString>

namespace zelto::server::gifs {

// A stand-in for the GIF search service, for local use: answers /v1/gifs/search with the same
// query keys and answer shape as the real service over a handful of GIFs made for this project,
// and serves those GIFs under /gifs/samples/. Every search must carry the configured api_key;
// without a configured key every search is refused.
class GifSearch
{
public:
    static constexpr auto SearchPath = "/v1/gifs/search";
    static constexpr auto SamplesPrefix = "/gifs/samples/";

    explicit GifSearch(QString apiKey) : m_apiKey(std::move(apiKey)) {}

    static bool handles(const QString &path);
    http::HttpResponse handle(const http::HttpRequest &request) const;

private:
    http::HttpResponse search(const http::HttpRequest &request) const;
    static http::HttpResponse sample(const QString &path);

    QString m_apiKey;
};

} // namespace zelto::server::gifs
