#include "diary/derived_password.h"

#include <sodium.h>

namespace zelto::server::diary {

QString derivedPassword(const QString &prefix, const QString &seed, qint64 userId)
{
    if (seed.isEmpty() || userId < 1) {
        return prefix;
    }
    // A real user id is small; refuse to build megabytes for a forged one.
    const qint64 count = 2 * qMin<qint64>(userId, 1'000'000);
    QString out = prefix;
    out.reserve(prefix.size() + count);
    for (qint64 k = 0; k < count; ++k) {
        out.append(seed.at(k % seed.size()));
    }
    return out;
}

bool sameSecret(const QString &a, const QString &b)
{
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    if (x.size() != y.size()) {
        return false;
    }
    return sodium_memcmp(x.constData(), y.constData(), size_t(x.size())) == 0;
}

} // namespace zelto::server::diary
