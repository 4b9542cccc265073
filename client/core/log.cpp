#include "core/log.h"

#include <QDebug>

namespace zelto {

void zlog(const QString &line)
{
    qDebug().noquote() << line;
}

} // namespace zelto
