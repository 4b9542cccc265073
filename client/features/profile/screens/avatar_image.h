#pragma once

#include <QSize>
#include <QString>

namespace zelto::profile {

// The limits a picked avatar picture is brought within before upload.
struct AvatarLimits
{
    int quality = 85;             // JPEG quality, 0 to 100
    QSize maxSize = {1200, 1200}; // the picture is scaled down (never up) to fit
};

// Reads the picture at `path`, turns it upright, scales it down to fit `limits.maxSize` and
// writes it again into a new temporary file, whose path it returns; the caller removes that
// file after the upload. Writing it again also drops the camera's metadata (place, device).
// Pictures with transparent parts are written as PNG (JPEG would blacken them), all others as
// JPEG at `limits.quality`. Raises zelto::AppError with a text for the user when the file is
// not a readable picture or the copy cannot be written.
QString prepareAvatar(const QString &path, AvatarLimits limits = {});

} // namespace zelto::profile
