// The WebSocket frame reader, fed a client's bytes in pieces of a size the input picks: never
// crashes, never hands on text that is not UTF-8 or a message over the limit, and answers a
// close only with a code a peer may send.

#include "http/web_socket.h"

#include <cstdint>
#include <cstdlib>

using namespace zelto::server::http;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const qsizetype piece = 1 + data[0] % 64;
    const QByteArray all(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    WebSocketFrameReader reader;
    QByteArray buffer;
    for (qsizetype at = 0; at < all.size(); at += piece) {
        buffer.append(all.mid(at, piece));
        while (auto event = reader.next(buffer)) {
            switch (event->kind) {
            case WebSocketFrameReader::Event::Text:
                if (!WebSocket::isValidUtf8(event->payload)) {
                    std::abort();
                }
                [[fallthrough]];
            case WebSocketFrameReader::Event::Binary:
                if (event->payload.size() > WebSocket::MaxMessage) {
                    std::abort();
                }
                break;
            case WebSocketFrameReader::Event::Ping:
            case WebSocketFrameReader::Event::Pong:
                if (event->payload.size() > 125) {
                    std::abort();
                }
                break;
            case WebSocketFrameReader::Event::Close:
                if (!WebSocket::isValidCloseCode(event->code)) {
                    std::abort();
                }
                return 0;
            case WebSocketFrameReader::Event::Error:
                if (event->code != 1002 && event->code != 1007 && event->code != 1009) {
                    std::abort();
                }
                return 0;
            }
        }
    }
    return 0;
}
