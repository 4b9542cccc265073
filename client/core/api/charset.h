#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// How the protocol client turns answer bytes into text: the encoding named by the answer's
// Content-Type and a strict decoder that reports malformed input.
namespace zelto::api {

enum class Charset { Utf8, Latin1, Ascii };

// The encoding a Content-Type header value asks for. An empty value counts as
// application/octet-stream; JSON without a charset is UTF-8; everything else not named
// explicitly (unknown charsets included) is Latin-1.
Charset charsetOf(const QByteArray &contentType);

// Decodes without replacing anything: malformed input gives none.
std::optional<QString> decodeStrict(const QByteArray &bytes, Charset charset);

// The bytes as readable text for a log line, malformed parts replaced.
QString decodeLossy(const QByteArray &bytes, Charset charset);

} // namespace zelto::api
