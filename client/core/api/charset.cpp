/*
 * Maps a Content-Type value to one of three encodings and decodes answer bytes with it, either
 * strictly or for a log line. charsetOf splits the header, takes the first charset parameter and
 * looks its name up in charsetNamed; decodeStrict and decodeLossy then both take the resulting
 * Charset.
 */
#include "core/api/charset.h"

#include <QList>
#include <QStringDecoder>

namespace zelto::api {

namespace {

std::optional<Charset> charsetNamed(const QByteArray &name)
{
    static const QList<QByteArray> utf8 = {"utf-8", "utf8", "unicode-1-1-utf-8",
                                           "unicode-2-0-utf-8", "x-unicode20utf8"};
    static const QList<QByteArray> latin1 = {
        "iso-8859-1", "iso8859-1", "iso_8859-1", "iso_8859-1:1987", "iso-ir-100", "latin1",
        "latin-1",    "l1",        "ibm819",     "cp819",           "csisolatin1"};
    static const QList<QByteArray> ascii = {
        "us-ascii",  "ascii", "ansi_x3.4-1968", "ansi_x3.4-1986", "iso-ir-6", "iso_646.irv:1991",
        "iso646-us", "us",    "ibm367",         "cp367",          "csascii",  "646"};
    // Names match without regard to case but otherwise exactly: "UTF-8" matches, while "utf_8"
    // does not and gives none.
    const QByteArray key = name.toLower();
    if (utf8.contains(key))
        return Charset::Utf8;
    if (latin1.contains(key))
        return Charset::Latin1;
    if (ascii.contains(key))
        return Charset::Ascii;
    return std::nullopt;
}

} // namespace

Charset charsetOf(const QByteArray &contentType)
{
    const QList<QByteArray> fields = contentType.split(';');
    const QByteArray mimeType = fields.value(0).trimmed().toLower();
    std::optional<QByteArray> charset;
    // Parameters start at the second field, and only the first charset one counts, so "text/plain;
    // charset=ascii; charset=utf-8" gives Ascii.
    for (qsizetype i = 1; i < fields.size(); ++i) {
        const QByteArray field = fields[i].trimmed();
        const qsizetype eq = field.indexOf('=');
        if (eq < 0 || field.left(eq).trimmed().toLower() != "charset")
            continue;
        QByteArray value = field.mid(eq + 1).trimmed();
        // Surrounding quotes are dropped, so charset="UTF-8" yields UTF-8. A value with only one
        // quote keeps it and then names no known charset.
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        charset = value;
        break;
    }
    if (!charset)
        return mimeType == "application/json" ? Charset::Utf8 : Charset::Latin1;
    // A charset that is named but unknown falls back to Latin-1 as well, even for
    // application/json.
    return charsetNamed(*charset).value_or(Charset::Latin1);
}

std::optional<QString> decodeStrict(const QByteArray &bytes, Charset charset)
{
    switch (charset) {
    case Charset::Latin1:
        return QString::fromLatin1(bytes);
    case Charset::Ascii:
        for (const char c : bytes) {
            // Any byte from 0x80 up fails the whole text; below that, Latin-1 and ASCII decode
            // alike.
            if (static_cast<unsigned char>(c) >= 0x80)
                return std::nullopt;
        }
        return QString::fromLatin1(bytes);
    case Charset::Utf8: {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder(bytes);
        if (decoder.hasError())
            return std::nullopt;
        return text;
    }
    }
    return std::nullopt;
}

QString decodeLossy(const QByteArray &bytes, Charset charset)
{
    return charset == Charset::Utf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}

} // namespace zelto::api
