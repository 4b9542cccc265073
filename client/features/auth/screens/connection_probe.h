#pragma once

#include "core/api/server_settings.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace zelto::auth {

// How long each step of the connection check may take.
struct ProbeTimeouts
{
    std::chrono::milliseconds open{5000};      // connecting to the API (TCP and TLS)
    std::chrono::milliseconds response{5000};  // the API's response headers after that
    std::chrono::milliseconds webSocket{5000}; // the WebSocket handshake, and its close
};

// What the bare HTTP request to the messenger API gave.
struct ApiProbeResult
{
    bool reachable = false;
    std::optional<int> statusCode; // none when no response arrived
};

// One bare GET of the messenger endpoint with a fresh client (a client that failed a TLS
// handshake keeps failing on that host), reading only the status line and headers. Never
// raises; failures are logged and give an unreachable result.
QCoro::Task<ApiProbeResult> probeApi(api::ServerSettings settings, ProbeTimeouts timeouts);

// One bare WebSocket handshake with the WebSocket endpoint, closed again at once. True when the
// handshake and the close both completed in time. Never raises; failures are logged.
QCoro::Task<bool> probeWebSocket(api::ServerSettings settings, ProbeTimeouts timeouts);

} // namespace zelto::auth
