#pragma once

#include <QString>

namespace zelto::server {

// Writes one line to the server's standard output. Request lines are batched and flushed a
// moment later so that logging every request stays cheap under load; every other line is
// flushed at once. Callers never pass a token or a password value.
void zlog(const QString &line);
void zlogRequest(const QString &line);
void flushLog();

} // namespace zelto::server
