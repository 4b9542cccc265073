/*
 * Wraps zlib's deflate and inflate with the gzip header and trailer. Each zlib failure becomes an
 * empty QByteArray.
 */
#include "http/gzip.h"

#include <zlib.h>

namespace zelto::server::http {

namespace {
// 15 is zlib's largest window, 32 KB.
constexpr int GzipWindowBits = 15 + 16; // 16 selects the gzip wrapper instead of zlib's
}

QByteArray gzipCompress(const QByteArray &data, int level)
{
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, GzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return {};
    }
    QByteArray out;
    // deflateBound is the most deflate can produce for this input size, so a single Z_FINISH call
    // fits the whole stream. Any result other than Z_STREAM_END is treated as failure.
    out.resize(qsizetype(deflateBound(&stream, uLong(data.size()))));
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int rc = deflate(&stream, Z_FINISH);
    // total_out is read before deflateEnd releases the stream state.
    const qsizetype written = qsizetype(stream.total_out);
    deflateEnd(&stream);
    if (rc != Z_STREAM_END) {
        return {};
    }
    out.truncate(written);
    return out;
}

QByteArray gzipDecompress(const QByteArray &data)
{
    z_stream stream{};
    if (inflateInit2(&stream, GzipWindowBits) != Z_OK) {
        return {};
    }
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    QByteArray out;
    char chunk[16384];
    int rc = Z_OK;
    // Output is pulled 16 KB at a time until Z_STREAM_END. Truncated input ends in Z_BUF_ERROR
    // once inflate cannot progress, so it gives an empty result rather than a partial body. Bytes
    // after the first gzip member are ignored.
    while (rc == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(chunk);
        stream.avail_out = sizeof chunk;
        rc = inflate(&stream, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&stream);
            return {};
        }
        out.append(chunk, qsizetype(sizeof chunk - stream.avail_out));
    }
    inflateEnd(&stream);
    return out;
}

} // namespace zelto::server::http
