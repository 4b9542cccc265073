#pragma once

#include <QString>

namespace zelto::server::diary {

// The password a messenger client derives for a service from the configured prefix, a seed
// (the service's token) and the messenger user id: the prefix, then 2 × id characters taken
// from the seed in turn. Anyone who knows the prefix and the seed can compute it, so it only
// ever proves which messenger account is meant, never that its owner is present.
QString derivedPassword(const QString &prefix, const QString &seed, qint64 userId);

// Compares two secrets in time that does not depend on where they differ.
bool sameSecret(const QString &a, const QString &b);

} // namespace zelto::server::diary
