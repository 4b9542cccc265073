/*
 * Writes log lines to stdout: zlog flushes at once, zlogRequest leaves lines in the buffer and
 * schedules one flush 200 ms later.
 */
#include "server_log.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace zelto::server {

namespace {

// Only one timer is pending at a time; request lines written meanwhile share its flush.
bool flushScheduled = false;

void writeLine(const QString &line)
{
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
}

} // namespace

void zlog(const QString &line)
{
    writeLine(line);
    std::fflush(stdout);
}

void zlogRequest(const QString &line)
{
    writeLine(line);
    // Without an application object no timer can run, so the line waits for the next flush.
    if (flushScheduled || !QCoreApplication::instance()) {
        return;
    }
    flushScheduled = true;
    QTimer::singleShot(200, QCoreApplication::instance(), [] {
        flushScheduled = false;
        std::fflush(stdout);
    });
}

void flushLog()
{
    std::fflush(stdout);
}

} // namespace zelto::server
