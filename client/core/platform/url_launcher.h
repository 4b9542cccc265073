#pragma once

#include <QUrl>

namespace zelto::platform {

// Opens an address with the system's default handler. Only http and https addresses are
// handed on; anything else is refused (reported as a failure).
class UrlLauncher
{
public:
    virtual ~UrlLauncher() = default;

    // True when the system took the address.
    virtual bool open(const QUrl &url) = 0;

    static bool isAllowed(const QUrl &url)
    {
        const QString scheme = url.scheme().toLower();
        return url.isValid() && !url.host().isEmpty() &&
               (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
    }
};

} // namespace zelto::platform
