/*
 * Splits a complete multipart/form-data body into parts without copying their contents.
 * multipartBoundary takes the boundary out of the Content-Type. parseMultipart walks the
 * delimiters and records each part's name, file name and content type, together with its offset
 * and size in the body. Both rely on parameter to read one named parameter of a header value.
 */
#include "http/multipart.h"

#include <QByteArrayMatcher>

namespace zelto::server::http {

namespace {

// A body with more than MaxParts parts is refused whole, and the blank line ending a part's head
// is searched for within MaxPartHead bytes only.
constexpr int MaxParts = 16;
constexpr qsizetype MaxPartHead = 8 * 1024;

// Value of one parameter of a header such as Content-Disposition, unquoted.
std::optional<QByteArray> parameter(const QByteArray &header, QByteArrayView name)
{
    qsizetype i = 0;
    const qsizetype n = header.size();
    while (i < n) {
        // Scanning starts at the first ';', so the leading value (the media type or form-data) is
        // never taken as a parameter; in form-data; name="a"; filename="x.txt", asking for
        // filename skips name and returns x.txt.
        const qsizetype semi = header.indexOf(';', i);
        if (semi < 0) {
            break;
        }
        i = semi + 1;
        while (i < n && (header[i] == ' ' || header[i] == '\t')) {
            ++i;
        }
        const qsizetype eq = header.indexOf('=', i);
        if (eq < 0) {
            break;
        }
        const QByteArray key = header.mid(i, eq - i).trimmed().toLower();
        qsizetype j = eq + 1;
        QByteArray value;
        if (j < n && header[j] == '"') {
            ++j;
            while (j < n && header[j] != '"') {
                // A backslash escapes the next byte, which is taken as it is, so \" puts a quote
                // into the value.
                if (header[j] == '\\' && j + 1 < n) {
                    ++j;
                }
                value.append(header[j]);
                ++j;
            }
            ++j;
        } else {
            const qsizetype end = header.indexOf(';', j);
            // An unquoted value runs to the next ';' or to the end, with surrounding blanks
            // trimmed.
            value = header.mid(j, end < 0 ? -1 : end - j).trimmed();
            j = end < 0 ? n : end;
        }
        if (key == name) {
            return value;
        }
        i = j;
    }
    return std::nullopt;
}

} // namespace

std::optional<QByteArray> multipartBoundary(const QByteArray &contentType)
{
    // Only multipart/form-data is accepted, case-insensitively, and the boundary must be non-empty
    // and at most 200 bytes long.
    if (!contentType.trimmed().toLower().startsWith("multipart/form-data")) {
        return std::nullopt;
    }
    const auto boundary = parameter(contentType, "boundary");
    if (!boundary || boundary->isEmpty() || boundary->size() > 200) {
        return std::nullopt;
    }
    return boundary;
}

std::optional<QList<MultipartPart>> parseMultipart(QByteArrayView body, const QByteArray &boundary)
{
    const QByteArray delimiter = "--" + boundary;
    const QByteArrayMatcher next("\r\n" + delimiter);
    QList<MultipartPart> parts;

    // The first delimiter may follow a preamble; every later one follows a CRLF.
    qsizetype pos;
    if (body.startsWith(delimiter)) {
        pos = delimiter.size();
    } else {
        pos = next.indexIn(body.data(), body.size(), 0);
        if (pos < 0) {
            return std::nullopt;
        }
        pos += 2 + delimiter.size();
    }
    while (true) {
        // Two dashes right after a delimiter close the body, and whatever follows them is ignored.
        if (body.sliced(pos).startsWith("--")) {
            return parts; // closing delimiter
        }
        // Transport padding after a delimiter, then CRLF.
        while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t')) {
            ++pos;
        }
        if (!body.sliced(pos).startsWith("\r\n") || parts.size() >= MaxParts) {
            return std::nullopt;
        }
        pos += 2;
        const QByteArrayView rest = body.sliced(pos);
        const qsizetype headEnd =
            rest.first(qMin(rest.size(), MaxPartHead + 4)).indexOf("\r\n\r\n");
        if (headEnd < 0 && !rest.startsWith("\r\n")) {
            return std::nullopt;
        }
        MultipartPart part;
        // A part with no header lines begins straight with the blank line's CRLF, so its head is
        // empty and only those 2 bytes are skipped instead of 4.
        const qsizetype headSize = rest.startsWith("\r\n") ? 0 : headEnd;
        const QByteArray head = rest.first(headSize).toByteArray();
        for (const QByteArray &line : head.split('\n')) {
            const QByteArray trimmed = line.trimmed();
            const qsizetype colon = trimmed.indexOf(':');
            if (colon <= 0) {
                continue;
            }
            const QByteArray key = trimmed.left(colon).trimmed().toLower();
            const QByteArray value = trimmed.mid(colon + 1).trimmed();
            if (key == "content-disposition") {
                part.name = parameter(value, "name").value_or(QByteArray());
                if (const auto star = parameter(value, "filename*")) {
                    // RFC 5987: charset'language'percent-encoded
                    const qsizetype quote = star->lastIndexOf('\'');
                    part.fileName =
                        QString::fromUtf8(QByteArray::fromPercentEncoding(star->mid(quote + 1)));
                    part.hasFileName = true;
                } else if (const auto plain = parameter(value, "filename")) {
                    part.fileName = QString::fromUtf8(*plain);
                    part.hasFileName = true;
                }
            } else if (key == "content-type") {
                part.contentType = value;
            }
        }
        pos += headSize + (headSize == 0 ? 2 : 4);
        // A part ends only at a CRLF followed by the delimiter, so that CRLF is not counted in the
        // part's content.
        const qsizetype end = next.indexIn(body.data(), body.size(), pos);
        if (end < 0) {
            return std::nullopt;
        }
        part.offset = pos;
        part.size = end - pos;
        parts.append(part);
        // Skips the CRLF and the delimiter, leaving pos on either the closing dashes or the
        // padding and CRLF that start the next part.
        pos = end + 2 + delimiter.size();
    }
}

} // namespace zelto::server::http
