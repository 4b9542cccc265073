/*
 * Sets TZ to the system zone file on Linux, unless TZ is already set, and applies it at once.
 */
#include "core/time_zone.h"

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

namespace zelto {

void pinLocalTimeZone()
{
#if defined(Q_OS_LINUX)
    if (qEnvironmentVariableIsSet("TZ"))
        return;
    qputenv("TZ", QByteArrayLiteral(":/etc/localtime"));
    tzset();
#endif
}

} // namespace zelto
