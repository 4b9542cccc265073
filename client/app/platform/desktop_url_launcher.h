#pragma once

#include "core/platform/url_launcher.h"

namespace zelto::platform {

// Opens http and https addresses in the system's browser (or the handler registered for them).
class DesktopUrlLauncher final : public UrlLauncher
{
public:
    bool open(const QUrl &url) override;
};

} // namespace zelto::platform
