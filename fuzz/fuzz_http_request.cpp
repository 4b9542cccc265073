// The request head reader, on any bytes: never crashes, and a head it accepts is one the
// rest of the server can use (a path, a method, a length of at most the bytes given).

#include "http/request_head.h"

#include <cstdint>
#include <cstdlib>

using namespace zelto::server::http;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const RequestHead head = parseRequestHead(bytes, 16 * 1024);
    if (head.result != RequestHead::Result::Complete) {
        return 0;
    }
    const HttpRequest &r = head.request;
    if (head.consumed <= 0 || head.consumed > bytes.size() || r.method.isEmpty() ||
        !r.target.startsWith('/')) {
        std::abort();
    }
    // Nothing in an accepted head may hold a lone line break or two lengths.
    QByteArray length;
    for (const auto &h : r.headers) {
        if (h.first.contains('\n') || h.first.contains('\r') || h.first.contains(' ')) {
            std::abort();
        }
        if (h.first == "content-length") {
            if (!length.isNull() && length != h.second) {
                std::abort();
            }
            length = h.second;
        }
    }
    (void)r.acceptsGzip();
    (void)r.bearerToken();
    (void)r.action();
    (void)headerHasToken(r.header("connection"), "upgrade");
    return 0;
}
