// The multipart reader: the first line is the Content-Type header, the rest the body. Never
// crashes, and every part it finds lies inside the body.

#include "http/multipart.h"

#include <cstdint>
#include <cstdlib>

using namespace zelto::server::http;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray all(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype newline = all.indexOf('\n');
    const QByteArray contentType = newline < 0 ? all : all.left(newline);
    const QByteArray body = newline < 0 ? QByteArray() : all.mid(newline + 1);
    const auto boundary = multipartBoundary(contentType);
    if (!boundary) {
        return 0;
    }
    const auto parts = parseMultipart(body, *boundary);
    if (!parts) {
        return 0;
    }
    for (const MultipartPart &part : *parts) {
        if (part.offset < 0 || part.size < 0 || part.offset + part.size > body.size()) {
            std::abort();
        }
    }
    return 0;
}
