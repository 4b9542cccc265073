#pragma once

#include <QString>

namespace zelto {

// The version of this build: the project version CMake gives every target, the value
// `zelto --version`, the About text and the update check all use.
inline QString appVersion()
{
    return QStringLiteral(ZELTO_VERSION);
}

// One line naming the program and its version, as `zelto --version` prints it.
inline QString aboutText()
{
    return QStringLiteral("Zelto ") + appVersion();
}

} // namespace zelto
