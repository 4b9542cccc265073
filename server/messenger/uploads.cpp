/*
 * Takes an authorised multipart upload that the HTTP layer has already streamed to a temporary
 * file, copies its "file" part into the uploads directory under a random hex name and records it
 * in the uploads table. planBody() runs first, on the request head, to pick a file-backed body,
 * its size limit and any refusal; store() then reads the finished body; serve() later answers
 * /uploads/<name> from that table row and file. The stored content type is sniffed from the first
 * bytes, and only a recognised picture is marked inline; everything else goes out as an
 * attachment.
 */
#include "messenger/uploads.h"

#include "http/api_error.h"
#include "http/multipart.h"
#include "store/database.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <sodium.h>

namespace zelto::server::messenger {

using http::ApiError;
using http::HttpResponse;

namespace {

// Room for the boundaries and part headers on top of the file's own limit, so a file of exactly
// the limit still fits in the body; store() holds the file part itself to the bare limit.
constexpr qint64 MultipartOverhead = 64 * 1024;

// Four significant digits of binary megabytes: 52428800 bytes prints as "50", 1572864 as "1.5".
QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'g', 4);
}

// Marks that change the direction text is shown in: "\u202Egnp.exe" would read "exe.png".
bool isBidiControl(QChar c)
{
    const char16_t u = c.unicode();
    // U+061C, U+200E and U+200F are single marks; the two ranges are the embeddings and overrides
    // U+202A to U+202E and the isolates U+2066 to U+2069.
    return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) ||
           (u >= 0x2066 && u <= 0x2069);
}

// The last path component, without control characters or direction marks, at most 255
// characters.
QString cleanFileName(const QString &raw)
{
    // Both separators are cut, so "C:\dir\a.png" and "../x/a.png" both end as "a.png"; a name with
    // neither separator is kept whole.
    QString name = raw.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
    name.removeIf([](QChar c) { return c.category() == QChar::Other_Control || isBidiControl(c); });
    // Trimmed after the removal, so blanks that sat beside removed characters at the ends go too;
    // left() counts UTF-16 units.
    name = name.trimmed().left(255);
    // An empty name, "." or ".." would make a useless download name, so each becomes "file".
    return name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
               ? QStringLiteral("file")
               : name;
}

// Lower-cased text after the last dot, kept only when it is 1 to 10 ASCII letters or digits:
// "Photo.JPG" gives "jpg", "a.tar.gz" gives "gz", "noext" and "a.b c" give an empty string.
QString safeExtension(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9]{1,10}$"));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    return pattern.match(ext).hasMatch() ? ext : QString();
}

// Two names in one header: filename holds only printable ASCII, with every other character and
// each quote or backslash turned into '_', and filename* carries the full UTF-8 name
// percent-encoded; "отчёт.pdf" gives filename="_____.pdf".
QByteArray contentDisposition(const QString &name, bool inlineShown)
{
    QByteArray ascii;
    for (QChar c : name) {
        ascii.append(c.unicode() >= 0x20 && c.unicode() < 0x7f && c != u'"' && c != u'\\'
                         ? char(c.unicode())
                         : '_');
    }
    return QByteArray(inlineShown ? "inline" : "attachment") + "; filename=\"" + ascii +
           "\"; filename*=UTF-8''" + name.toUtf8().toPercentEncoding();
}

} // namespace

// The caller passes at most 16 bytes. WebP needs 12 to see "WEBP" at offset 8, BMP needs 14; any
// other format, SVG included, returns empty and is served as a download.
QByteArray sniffImageType(QByteArrayView head)
{
    if (head.startsWith("\xFF\xD8\xFF")) {
        return "image/jpeg";
    }
    if (head.startsWith("\x89PNG\r\n\x1A\n")) {
        return "image/png";
    }
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a")) {
        return "image/gif";
    }
    if (head.size() >= 12 && head.startsWith("RIFF") && head.sliced(8, 4) == "WEBP") {
        return "image/webp";
    }
    if (head.startsWith("BM") && head.size() >= 14) {
        return "image/bmp";
    }
    return {};
}

// The result of mkpath is not checked; a directory that cannot be made shows up later as store()
// failing to open its output file (500).
Uploads::Uploads(Context &ctx, QString directory) : m_ctx(ctx), m_dir(std::move(directory))
{
    QDir().mkpath(m_dir);
}

http::BodyPlan Uploads::planBody(const http::HttpRequest &head, bool authorised) const
{
    http::BodyPlan plan;
    plan.toFile = true;
    plan.limit = m_ctx.options.uploadLimitBytes + MultipartOverhead;
    plan.tooLargeMessage = QStringLiteral("Файл слишком большой: максимум %1 МБ")
                               .arg(megabytes(m_ctx.options.uploadLimitBytes));
    // Authorisation is checked before the content type, so a caller without a session gets 401
    // whatever it sends.
    if (!authorised) {
        plan.refusal = HttpResponse::error(401, QStringLiteral("Требуется авторизация"));
    } else if (!http::multipartBoundary(head.header("content-type"))) {
        plan.refusal = HttpResponse::error(400, QStringLiteral("Ожидается multipart/form-data"));
    }
    return plan;
}

QJsonObject Uploads::store(const Session &caller, const http::HttpRequest &request)
{
    // The boundary is read again here; nothing from planBody's check is carried over.
    const auto boundary = http::multipartBoundary(request.header("content-type"));
    if (!boundary || request.bodyFile.isEmpty()) {
        throw ApiError::badRequest(QStringLiteral("Ожидается multipart/form-data"));
    }
    QFile body(request.bodyFile);
    if (!body.open(QIODevice::ReadOnly)) {
        throw ApiError(500, QStringLiteral("Не удалось прочитать загруженный файл"));
    }
    // Mapped, not read: a 50 MB upload stays in the page cache, not in the heap.
    const uchar *bytes = body.size() > 0 ? body.map(0, body.size()) : nullptr;
    // A zero-length body is never mapped, and a failed map also lands here; both are answered as
    // an empty request.
    if (!bytes) {
        throw ApiError::badRequest(QStringLiteral("Пустой запрос"));
    }
    const QByteArrayView view(reinterpret_cast<const char *>(bytes), body.size());
    // The parts are located by offset and size inside view, and content is sliced from it, so the
    // mapping held by body must last until the write below.
    const auto parts = http::parseMultipart(view, *boundary);
    if (!parts) {
        throw ApiError::badRequest(QStringLiteral("Некорректный multipart-запрос"));
    }
    const http::MultipartPart *filePart = nullptr;
    // Only the first part named "file" that carries a filename counts; other fields and later file
    // parts are ignored.
    for (const auto &part : *parts) {
        if (part.name == "file" && part.hasFileName) {
            filePart = &part;
            break;
        }
    }
    if (!filePart) {
        throw ApiError::badRequest(QStringLiteral("В запросе нет файла в поле «file»"));
    }
    if (filePart->size == 0) {
        throw ApiError::badRequest(QStringLiteral("Файл пустой"));
    }
    // The body limit included the overhead, so a part somewhat over the bare limit can arrive;
    // this 413 uses the same text as planBody.
    if (filePart->size > m_ctx.options.uploadLimitBytes) {
        throw ApiError(413, QStringLiteral("Файл слишком большой: максимум %1 МБ")
                                .arg(megabytes(m_ctx.options.uploadLimitBytes)));
    }
    const QByteArrayView content = view.sliced(filePart->offset, filePart->size);
    const QString name = cleanFileName(filePart->fileName);
    const QString ext = safeExtension(name);
    // The type comes from the bytes, the extension from the client's name, independently: a text
    // file named "x.png" is stored with ".png" yet typed application/octet-stream and sent as an
    // attachment.
    const QByteArray imageType = sniffImageType(content.first(qMin<qsizetype>(content.size(), 16)));

    // 16 random bytes become 32 lowercase hex digits, the exact form serve() accepts.
    QByteArray random(16, Qt::Uninitialized);
    randombytes_buf(random.data(), size_t(random.size()));
    const QString stored =
        QString::fromLatin1(random.toHex()) + (ext.isEmpty() ? QString() : QLatin1Char('.') + ext);
    QFile out(m_dir + QLatin1Char('/') + stored);
    // NewOnly refuses an existing file instead of overwriting it; a failed open, short write or
    // flush removes whatever was created before the 500.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
        out.write(content.data(), content.size()) != content.size() || !out.flush()) {
        out.remove();
        throw ApiError(500, QStringLiteral("Не удалось сохранить файл"));
    }
    out.close();
    // The row is written only after the file is complete; if the insert throws, the file is
    // removed and the same exception rethrown.
    try {
        m_ctx.db.run(
            QStringLiteral("INSERT INTO uploads (stored_name, user_id, original_name, size,"
                           " content_type, inline, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
            {stored, caller.userId, name, qint64(content.size()),
             imageType.isEmpty() ? QStringLiteral("application/octet-stream")
                                 : QString::fromLatin1(imageType),
             !imageType.isEmpty(), m_ctx.now()});
    } catch (...) {
        out.remove();
        throw;
    }
    QJsonObject data;
    data.insert(QStringLiteral("url"), QStringLiteral("/uploads/") + stored);
    data.insert(QStringLiteral("name"), name);
    data.insert(QStringLiteral("file_name"), name);
    data.insert(QStringLiteral("size"), qint64(content.size()));
    return data;
}

// Only 32 lowercase hex digits with an optional short extension pass, so no slash or ".." reaches
// the path below; a bad path and an unknown name get the same 404.
HttpResponse Uploads::serve(const QString &path) const
{
    static const QRegularExpression pattern(
        QStringLiteral("^/uploads/([0-9a-f]{32}(\\.[a-z0-9]{1,10})?)$"));
    const auto match = pattern.match(path);
    if (!match.hasMatch()) {
        return HttpResponse::error(404, QStringLiteral("Файл не найден"));
    }
    const QString stored = match.captured(1);
    QSqlQuery &q = m_ctx.db.run(
        QStringLiteral(
            "SELECT original_name, content_type, inline FROM uploads WHERE stored_name = ?"),
        {stored});
    if (!q.next()) {
        return HttpResponse::error(404, QStringLiteral("Файл не найден"));
    }
    const QString name = q.value(0).toString();
    const QByteArray type = q.value(1).toByteArray();
    const bool inlineShown = q.value(2).toBool();
    // run() hands back a query kept for reuse with the same SQL, so it is finished once the three
    // values are copied out.
    q.finish();

    HttpResponse response;
    response.contentType = type;
    response.filePath = m_dir + QLatin1Char('/') + stored;
    response.headers.append(
        qMakePair(QByteArray("Content-Disposition"), contentDisposition(name, inlineShown)));
    // Names are random and files never change: cache freely, but never run anything.
    response.headers.append(
        qMakePair(QByteArray("Cache-Control"), QByteArray("private, max-age=31536000, immutable")));
    // With default-src 'none' and sandbox, a document opened from here can load and run nothing,
    // even one that is shown inline.
    response.headers.append(qMakePair(QByteArray("Content-Security-Policy"),
                                      QByteArray("default-src 'none'; sandbox")));
    return response;
}

} // namespace zelto::server::messenger
