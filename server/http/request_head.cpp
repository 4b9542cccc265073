#include "http/request_head.h"

#include <string_view>

namespace zelto::server::http {

namespace {

constexpr int MaxHeaderLines = 100;

bool isMethod(QByteArrayView method)
{
    if (method.isEmpty() || method.size() > 16) {
        return false;
    }
    for (char c : method) {
        if (c < 'A' || c > 'Z') {
            return false;
        }
    }
    return true;
}

// RFC 9110 token characters, what a header name may consist of.
bool isHeaderName(QByteArrayView name)
{
    if (name.isEmpty()) {
        return false;
    }
    static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
    for (char c : name) {
        const bool alnum =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && extra.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// A line feed not preceded by a carriage return.
bool hasBareLineFeed(QByteArrayView bytes)
{
    for (qsizetype i = bytes.indexOf('\n'); i >= 0; i = bytes.indexOf('\n', i + 1)) {
        if (i == 0 || bytes[i - 1] != '\r') {
            return true;
        }
    }
    return false;
}

// The header lines of a head (request line excluded), each ending with CRLF but the last.
bool parseHeaderLines(QByteArrayView lines, HeaderList &headers)
{
    bool haveLength = false;
    QByteArrayView contentLength;
    while (!lines.isEmpty()) {
        const qsizetype lineEnd = lines.indexOf('\n');
        QByteArrayView line = lineEnd < 0 ? lines : lines.first(lineEnd);
        lines = lineEnd < 0 ? QByteArrayView() : lines.sliced(lineEnd + 1);
        // Every line but the last still ends with the CR of its CRLF.
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        const qsizetype colon = line.indexOf(':');
        // No folded lines and no blank before the colon: proxies disagree on what they mean.
        if (colon <= 0 || !isHeaderName(line.first(colon))) {
            return false;
        }
        const QByteArrayView value = line.sliced(colon + 1).trimmed();
        QByteArray name = line.first(colon).toByteArray().toLower();
        if (name == "content-length") {
            // Two lengths are two readings of where this request ends.
            if (haveLength && value != contentLength) {
                return false;
            }
            haveLength = true;
            contentLength = value;
        }
        headers.append({std::move(name), value.toByteArray()});
    }
    return true;
}

QString decodedPath(QByteArrayView raw)
{
    return raw.contains('%') ? QString::fromUtf8(QByteArray::fromPercentEncoding(raw.toByteArray()))
                             : QString::fromUtf8(raw);
}

} // namespace

bool headerHasToken(const QByteArray &value, QByteArrayView token)
{
    for (const QByteArray &item : value.split(',')) {
        if (item.trimmed().compare(token, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

RequestHead parseRequestHead(QByteArrayView buffer, qsizetype maxHeadBytes)
{
    RequestHead head;
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    // A lone LF is refused at once rather than waited on: it would never end the head.
    if (hasBareLineFeed(buffer.first(end < 0 ? buffer.size() : end + 4))) {
        head.result = RequestHead::Result::Malformed;
        return head;
    }
    if (end < 0 || end > maxHeadBytes) {
        head.result = buffer.size() > maxHeadBytes ? RequestHead::Result::TooLarge
                                                   : RequestHead::Result::Incomplete;
        return head;
    }
    head.consumed = end + 4;
    head.result = RequestHead::Result::Malformed;
    const QByteArrayView text = buffer.first(end);
    if (text.count('\n') + 1 > MaxHeaderLines) {
        return head;
    }
    const qsizetype firstEnd = text.indexOf('\n');
    const QByteArrayView requestLine = (firstEnd < 0 ? text : text.first(firstEnd)).trimmed();
    // Exactly three parts between single blanks.
    const qsizetype space1 = requestLine.indexOf(' ');
    const qsizetype space2 = space1 < 0 ? -1 : requestLine.indexOf(' ', space1 + 1);
    if (space2 < 0 || requestLine.indexOf(' ', space2 + 1) >= 0) {
        return head;
    }
    const QByteArrayView method = requestLine.first(space1);
    const QByteArrayView target = requestLine.sliced(space1 + 1, space2 - space1 - 1);
    const QByteArrayView version = requestLine.sliced(space2 + 1);
    if (!isMethod(method) || !target.startsWith('/') ||
        (version != "HTTP/1.1" && version != "HTTP/1.0")) {
        return head;
    }
    HttpRequest &request = head.request;
    request.method = method.toByteArray();
    request.target = target.toByteArray();
    const qsizetype q = target.indexOf('?');
    request.path = decodedPath(q < 0 ? target : target.first(q));
    if (q >= 0) {
        request.query = parseQuery(target.sliced(q + 1));
    }
    if (!parseHeaderLines(firstEnd < 0 ? QByteArrayView() : text.sliced(firstEnd + 1),
                          request.headers)) {
        return head;
    }
    head.http11 = version == "HTTP/1.1";
    head.result = RequestHead::Result::Complete;
    return head;
}

} // namespace zelto::server::http
