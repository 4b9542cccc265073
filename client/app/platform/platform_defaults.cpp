/*
 * Each getter returns a function-local static made on its first call, so every caller gets the
 * same object for the rest of the program.
 */
#include "app/platform/platform_defaults.h"

#include "app/platform/desktop_url_launcher.h"
#include "app/platform/qt_clipboard.h"
#include "app/platform/qt_image_picker.h"

namespace zelto::platform {

UrlLauncher *defaultUrlLauncher()
{
    static DesktopUrlLauncher launcher;
    return &launcher;
}

Clipboard *defaultClipboard()
{
    static QtClipboard clipboard;
    return &clipboard;
}

ImagePicker *defaultImagePicker()
{
    static QtImagePicker picker;
    return &picker;
}

} // namespace zelto::platform
