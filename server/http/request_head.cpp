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

bool parseHeaderLines(const QList<QByteArray> &lines, HeaderList &headers)
{
    QByteArray contentLength;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Every line but the last still ends with the CR of its CRLF.
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const qsizetype colon = line.indexOf(':');
        // No folded lines and no blank before the colon: proxies disagree on what they mean.
        if (colon <= 0 || !isHeaderName(QByteArrayView(line).first(colon))) {
            return false;
        }
        QByteArray name = line.left(colon).toLower();
        QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            // Two lengths are two readings of where this request ends.
            if (!contentLength.isNull() && value != contentLength) {
                return false;
            }
            contentLength = value.isNull() ? QByteArray("") : value;
        }
        headers.append({std::move(name), std::move(value)});
    }
    return true;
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
    const QList<QByteArray> lines = buffer.first(end).toByteArray().split('\n');
    const QList<QByteArray> parts = lines.first().trimmed().split(' ');
    const bool validLine = parts.size() == 3 && isMethod(parts[0]) && parts[1].startsWith('/') &&
                           (parts[2] == "HTTP/1.1" || parts[2] == "HTTP/1.0");
    if (!validLine || lines.size() > MaxHeaderLines) {
        return head;
    }
    HttpRequest &request = head.request;
    request.method = parts[0];
    request.target = parts[1];
    const qsizetype q = request.target.indexOf('?');
    request.path = QString::fromUtf8(
        QByteArray::fromPercentEncoding(q < 0 ? request.target : request.target.left(q)));
    if (q >= 0) {
        request.query = parseQuery(QByteArrayView(request.target).sliced(q + 1));
    }
    if (!parseHeaderLines(lines, request.headers)) {
        return head;
    }
    head.http11 = parts[2] == "HTTP/1.1";
    head.result = RequestHead::Result::Complete;
    return head;
}

} // namespace zelto::server::http
