/*
 * Implements the request accessors, the JSON and HTML response builders, status reason phrases and
 * query-string parsing used by the HTTP layer. HttpRequest lookups scan the header list in order,
 * and acceptsGzip parses the Accept-Encoding value without copying it. The ok, error and html
 * builders all end in a QJsonDocument compact dump or raw bytes handed to json or html, which set
 * the content type and mark the body compressible. parseQuery splits on '&' and form-decodes each
 * key and value.
 */
#include "http/http_message.h"

#include <QJsonDocument>

namespace zelto::server::http {

// Scans linearly and returns the first header whose name matches byte for byte, so the caller must
// pass a lower-case name; returns an empty array when absent.
QByteArray HttpRequest::header(QByteArrayView name) const
{
    for (const auto &h : headers) {
        if (h.first == name) {
            return h.second;
        }
    }
    return {};
}

bool HttpRequest::acceptsGzip() const
{
    // Asked once or twice by every answer: the list is walked in place, and only an entry
    // naming gzip with a weight is copied to read the weight.
    QByteArrayView accepted;
    // Only the first accept-encoding header is read; any later ones are ignored.
    for (const auto &h : headers) {
        if (h.first == "accept-encoding") {
            accepted = h.second;
            break;
        }
    }
    while (!accepted.isEmpty()) {
        const qsizetype comma = accepted.indexOf(',');
        const QByteArrayView entry = comma < 0 ? accepted : accepted.first(comma);
        // For "deflate, gzip;q=0.5" the first entry "deflate" is skipped, then " gzip;q=0.5"
        // yields the coding "gzip" after trimming.
        accepted = comma < 0 ? QByteArrayView() : accepted.sliced(comma + 1);
        const qsizetype semi = entry.indexOf(';');
        const QByteArrayView coding = (semi < 0 ? entry : entry.first(semi)).trimmed();
        if (coding.compare("gzip", Qt::CaseInsensitive) != 0 &&
            coding.compare("x-gzip", Qt::CaseInsensitive) != 0) {
            continue;
        }
        if (semi < 0) {
            return true;
        }
        // "gzip;q=0" explicitly refuses it.
        const QByteArray item = entry.trimmed().toByteArray().toLower();
        // The "q=" is searched from the semicolon onward: "gzip;q=0.5" gives 0.5 and is accepted,
        // "gzip;q=0" is refused, and a weight that fails to parse or no "q=" at all counts as
        // accepted.
        const qsizetype q = item.indexOf("q=", item.indexOf(';'));
        bool ok = false;
        const double weight = q < 0 ? 1.0 : item.mid(q + 2).trimmed().toDouble(&ok);
        return q < 0 || !ok || weight > 0.0;
    }
    return false;
}

QByteArray HttpRequest::bearerToken() const
{
    const QByteArray value = header("authorization").trimmed();
    // The value is trimmed first, so a bare "Bearer " becomes six bytes and yields empty; the
    // scheme matches in any case.
    if (value.size() > 7 && value.left(7).toLower() == "bearer ") {
        return value.mid(7).trimmed();
    }
    return {};
}

QByteArray envelopeBytes(const QJsonObject &data)
{
    QJsonObject root;
    root.insert(QStringLiteral("success"), true);
    root.insert(QStringLiteral("data"), data);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

HttpResponse HttpResponse::ok(const QJsonObject &data)
{
    return json(200, envelopeBytes(data));
}

HttpResponse HttpResponse::error(int status, const QString &message)
{
    QJsonObject error;
    error.insert(QStringLiteral("message"), message);
    QJsonObject root;
    root.insert(QStringLiteral("success"), false);
    root.insert(QStringLiteral("error"), error);
    return json(status, QJsonDocument(root).toJson(QJsonDocument::Compact));
}

HttpResponse HttpResponse::json(int status, QByteArray body)
{
    HttpResponse r;
    r.status = status;
    r.contentType = QByteArrayLiteral("application/json; charset=utf-8");
    r.body = std::move(body);
    // Every JSON answer is marked compressible and not cacheable; html only marks it compressible.
    r.compressible = true;
    r.headers.append(
        qMakePair(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store")));
    return r;
}

HttpResponse HttpResponse::html(int status, QByteArray body)
{
    HttpResponse r;
    r.status = status;
    r.contentType = QByteArrayLiteral("text/html; charset=utf-8");
    r.body = std::move(body);
    r.compressible = true;
    return r;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 410:
        return "Gone";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 426:
        return "Upgrade Required";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    // Any status not listed gets the generic phrase rather than an empty one.
    default:
        return "Status";
    }
}

namespace {

// Form decoding of one key or value: "+" is a blank, %XX a byte, the bytes UTF-8.
QString formDecoded(QByteArrayView raw)
{
    // Values with neither '%' nor '+' skip the copy and decode straight from UTF-8.
    if (!raw.contains('%') && !raw.contains('+')) {
        return QString::fromUtf8(raw);
    }
    QByteArray bytes = raw.toByteArray();
    bytes.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
}

} // namespace

QueryMap parseQuery(QByteArrayView raw)
{
    QueryMap map;
    qsizetype start = 0;
    // The "<=" lets a trailing pair after the last '&' be visited; "a=1&&b" gives "a=1", an empty
    // pair that is skipped, and "b" mapped to a null string.
    while (start <= raw.size()) {
        qsizetype end = raw.indexOf('&', start);
        if (end < 0) {
            end = raw.size();
        }
        const QByteArrayView pair = raw.sliced(start, end - start);
        if (!pair.isEmpty()) {
            const qsizetype eq = pair.indexOf('=');
            const QString k = formDecoded(eq < 0 ? pair : pair.first(eq));
            // A repeated key keeps its first value: "a=1&a=2" leaves "a" as "1".
            if (!map.contains(k)) {
                map.insert(k, eq < 0 ? QString() : formDecoded(pair.sliced(eq + 1)));
            }
        }
        start = end + 1;
    }
    return map;
}

} // namespace zelto::server::http
