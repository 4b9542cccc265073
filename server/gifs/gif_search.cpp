/*
 * Answers GIF searches over a fixed built-in list of six samples and serves the sample files from
 * Qt resources. search() checks api_key, clamps limit and splits q into lower-case words. It
 * returns, in list order, the samples that match any word, with URLs built from the request's Host
 * so the client fetches them back from this server through sample(). A missing or blank query
 * returns no results.
 */
#include "gifs/gif_search.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace zelto::server::gifs {

using http::HttpRequest;
using http::HttpResponse;

namespace {

// One built-in GIF. file is the resource name without ".gif" and also its id; title is shown to
// users and is searched too.
struct Sample
{
    const char *file;
    const char *title;
    const char *tags; // blank-separated, lower case, Russian and English
};

// The order here is the order of results; search stops taking entries once limit is reached.
const Sample Samples[] = {
    {"ball", "Прыгающий мяч", "мяч прыгает прыжок игра ball bounce jump fun play"},
    {"heart", "Сердце", "сердце любовь люблю heart love like"},
    {"star", "Звезда", "звезда звёзды круто супер star spin cool super"},
    {"hello", "Привет!", "привет здравствуй хай hello hi hey wave"},
    {"party", "Ура!", "ура праздник конфетти вечеринка party yay celebrate confetti"},
    {"ok", "Хорошо", "хорошо ок да согласен ok okay yes check done"},
};

// A plain substring test over the tags and the lower-cased title, so a word also matches inside
// longer tags: "ok" finds the ok sample through "ok" and "okay", and "a" matches nearly every
// entry. One matching word is enough.
bool matches(const Sample &sample, const QStringList &words)
{
    const QString haystack = QString::fromUtf8(sample.tags) + QLatin1Char(' ') +
                             QString::fromUtf8(sample.title).toLower();
    for (const QString &word : words) {
        if (haystack.contains(word))
            return true;
    }
    return false;
}

// Width and height go out as JSON strings, and the same file URL serves both sizes.
QJsonObject rendition(const QString &url, int width, int height)
{
    return {{"url", url}, {"width", QString::number(width)}, {"height", QString::number(height)}};
}

HttpResponse jsonAnswer(int status, const QJsonObject &body)
{
    return HttpResponse::json(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

} // namespace

// Static, so a path can be tested before any instance exists. Every path under the samples prefix
// is claimed here; sample() then answers 404 for names it does not have.
bool GifSearch::handles(const QString &path)
{
    return path == QLatin1String(SearchPath) || path.startsWith(QLatin1String(SamplesPrefix));
}

HttpResponse GifSearch::handle(const HttpRequest &request) const
{
    if (request.path == QLatin1String(SearchPath))
        return search(request);
    return sample(request.path);
}

HttpResponse GifSearch::search(const HttpRequest &request) const
{
    const QString key = request.query.value(QStringLiteral("api_key"));
    // With no configured key everyone is refused, even a request that sends an empty api_key.
    if (m_apiKey.isEmpty() || key != m_apiKey) {
        return jsonAnswer(403, {{"message", "Invalid authentication credentials"},
                                {"meta", QJsonObject{{"status", 403}, {"msg", "Forbidden"}}}});
    }
    // limit falls back to 25 when it is missing, not a number or below 1, and is capped at 50:
    // limit=0 gives 25 and limit=80 gives 50.
    bool ok = false;
    int limit = request.query.value(QStringLiteral("limit")).toInt(&ok);
    if (!ok || limit < 1)
        limit = 25;
    limit = std::min(limit, 50);
    // Splitting on whitespace with SkipEmptyParts turns a blank or missing q into an empty list,
    // which the loop treats as matching nothing.
    const QStringList words =
        request.query.value(QStringLiteral("q"))
            .toLower()
            .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);

    // Addresses point back at this server, as the client reached it.
    QString host = QString::fromUtf8(request.header("host"));
    // The Host value is used as sent, port included.
    if (host.isEmpty())
        host = QStringLiteral("localhost");
    QJsonArray data;
    for (const Sample &sample : Samples) {
        if (data.size() >= limit)
            break;
        if (words.isEmpty() || !matches(sample, words))
            continue;
        const QString url =
            QStringLiteral("https://%1%2%3.gif")
                .arg(host, QLatin1String(SamplesPrefix), QLatin1String(sample.file));
        data.append(
            QJsonObject{{"type", "gif"},
                        {"id", QString::fromLatin1(sample.file)},
                        {"title", QString::fromUtf8(sample.title)},
                        {"rating", "g"},
                        {"images", QJsonObject{{"fixed_width_small", rendition(url, 100, 75)},
                                               {"original", rendition(url, 200, 150)}}}});
    }
    // total_count equals count because every match within the limit comes back on one page; offset
    // is always 0.
    return jsonAnswer(
        200, {{"data", data},
              {"pagination",
               QJsonObject{{"total_count", data.size()}, {"count", data.size()}, {"offset", 0}}},
              {"meta", QJsonObject{{"status", 200}, {"msg", "OK"}}}});
}

// name is everything after the prefix. The pattern allows only lower-case letters, digits, '_' and
// '-' before ".gif", so neither '/' nor ".." can reach the resource path. Because ||
// short-circuits, the file is opened only for a name that passed the pattern.
HttpResponse GifSearch::sample(const QString &path)
{
    const QString name = path.mid(qsizetype(qstrlen(SamplesPrefix)));
    static const QRegularExpression safe(QStringLiteral("^[a-z0-9_-]+\\.gif$"));
    QFile file(QStringLiteral(":/gifs/samples/") + name);
    if (!safe.match(name).hasMatch() || !file.open(QIODevice::ReadOnly))
        return HttpResponse::error(404, QStringLiteral("Не найдено"));
    HttpResponse response;
    response.contentType = "image/gif";
    response.body = file.readAll();
    // Sample files never change at run time, so browsers may keep them for a day.
    response.headers.append(
        qMakePair(QByteArray("Cache-Control"), QByteArray("public, max-age=86400")));
    response.headers.append(qMakePair(QByteArray("X-Content-Type-Options"), QByteArray("nosniff")));
    return response;
}

} // namespace zelto::server::gifs
