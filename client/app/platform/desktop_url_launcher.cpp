/*
 * Hands an address to the system's handler only after isAllowed accepts it.
 */
#include "app/platform/desktop_url_launcher.h"

#include <QDesktopServices>

namespace zelto::platform {

bool DesktopUrlLauncher::open(const QUrl &url)
{
    if (!isAllowed(url))
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace zelto::platform
