/*
 * Writes raw lines to the debug console and, when opted in, timestamped start-up step markers.
 */
#include "core/log.h"

#include <QDateTime>
#include <QDebug>

namespace zelto {

void zlog(const QString &line)
{
    qDebug().noquote() << line;
}

void traceStep(const char *name)
{
    // The static reads the variable once, on the first call, so later changes to the environment
    // have no effect; only the exact value 1 turns tracing on.
    static const bool enabled = qEnvironmentVariableIntValue("ZELTO_TRACE_FRAMES") == 1;
    if (!enabled)
        return;
    zlog(QStringLiteral("⏱️ step: %1 %2")
             .arg(QLatin1String(name))
             .arg(QDateTime::currentMSecsSinceEpoch()));
}

} // namespace zelto
