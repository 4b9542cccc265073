#pragma once

#include <QByteArray>

namespace zelto::server::http {

// gzip (RFC 1952) encoding of an answer body, for clients that send "Accept-Encoding: gzip".
QByteArray gzipCompress(const QByteArray &data, int level = 6);
// The reverse, for tests and tools; an empty result for data that is not valid gzip.
QByteArray gzipDecompress(const QByteArray &data);

} // namespace zelto::server::http
