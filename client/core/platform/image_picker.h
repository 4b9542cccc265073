#pragma once

#include <QString>

namespace zelto::platform {

// Prepares a picture the user picked (from a file dialog or the camera) for sending: JPEG
// pictures are encoded again at the given quality into a temporary file, other formats are sent
// as they are. Picking itself is done by the view (a file dialog or the capture page).
class ImagePicker
{
public:
    static constexpr int DefaultQuality = 90;

    virtual ~ImagePicker() = default;

    // The path to send. Raises zelto::AppError when the picture cannot be read or written.
    virtual QString prepare(const QString &localPath, int quality = DefaultQuality) = 0;
};

} // namespace zelto::platform
