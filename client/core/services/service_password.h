#pragma once

#include <QString>

namespace zelto::services {

// The password derived for a service from the messenger identity: the configured prefix, then
// 2 x userId characters taken round-robin from the seed (the service's token, or the diary's
// seed for the web diary). An empty seed gives the prefix alone. Used by the service
// authorization answer and by the web diary sign-in.
QString generateServicePassword(const QString &prefix, const QString &seed, qint64 userId);

} // namespace zelto::services
