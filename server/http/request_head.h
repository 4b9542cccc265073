#pragma once

#include "http/http_message.h"

namespace zelto::server::http {

// The head of one HTTP/1.1 request read from the bytes received so far, strictly: lines end
// with CRLF, header names are tokens with no blank before the colon, no folded lines, one
// Content-Length at most (the same value repeated is allowed). Anything a proxy in front
// might read differently is Malformed. No I/O: the connection feeds it, and so does the fuzzer.
struct RequestHead
{
    enum class Result { Incomplete, Complete, Malformed, TooLarge };

    Result result = Result::Incomplete;
    // Bytes of the buffer the head took, its blank line included (Complete only).
    qsizetype consumed = 0;
    // Method, target, path, query and headers (Complete only).
    HttpRequest request;
    bool http11 = false;
};

RequestHead parseRequestHead(QByteArrayView buffer, qsizetype maxHeadBytes);

// Whether a comma-separated header value lists `token` (case-insensitive), as Connection does.
bool headerHasToken(const QByteArray &value, QByteArrayView token);

} // namespace zelto::server::http
