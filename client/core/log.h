#pragma once

#include <QString>

namespace zelto {

// Writes one line to the debug console, as is: no prefix, no level.
// Callers never pass a token or a password value.
void zlog(const QString &line);

} // namespace zelto
