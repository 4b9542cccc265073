/*
 * Appends 2 × userId characters, cycling through the seed, to the prefix. Seed "abc" with userId 2
 * gives prefix + "abca". An empty seed or a userId of zero or less gives the prefix alone.
 */
#include "core/services/service_password.h"

namespace zelto::services {

QString generateServicePassword(const QString &prefix, const QString &seed, qint64 userId)
{
    if (seed.isEmpty() || userId <= 0)
        return prefix;
    const qint64 count = 2 * userId;
    QString result = prefix;
    result.reserve(prefix.size() + count);
    for (qint64 k = 0; k < count; ++k)
        result.append(seed.at(k % seed.size()));
    return result;
}

} // namespace zelto::services
