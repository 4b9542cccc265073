/*
 * Re-encodes a picked avatar picture. The file is read with its stored orientation applied, shrunk
 * to fit the limits, and written to a new temporary file as PNG if any pixel is less than opaque,
 * otherwise as JPEG. The returned path belongs to the caller. Read and write failures are logged
 * with Qt's reason and raised as AppError carrying text for the user.
 */
#include "features/profile/screens/avatar_image.h"

#include "core/app_error.h"
#include "core/log.h"

#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QTemporaryFile>

namespace zelto::profile {

namespace {

bool hasTransparentPixel(const QImage &image)
{
    // Converting to ARGB32 first means indexed and premultiplied images are read as plain 32-bit
    // pixels. The scan stops at the first alpha value below 255.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(line[x]) < 255)
                return true;
        }
    }
    return false;
}

} // namespace

QString prepareAvatar(const QString &path, AvatarLimits limits)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) {
        zlog(QStringLiteral("Avatar picture could not be read: ") + reader.errorString());
        throw AppError(QStringLiteral("Не удалось открыть изображение"));
    }
    if (limits.maxSize.isValid() &&
        (image.width() > limits.maxSize.width() || image.height() > limits.maxSize.height())) {
        image = image.scaled(limits.maxSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }

    // An alpha channel alone is not enough: a picture whose alpha is fully opaque everywhere still
    // goes to JPEG.
    const bool transparent = image.hasAlphaChannel() && hasTransparentPixel(image);
    const char *format = transparent ? "PNG" : "JPEG";

    QTemporaryFile file(QDir::temp().filePath(transparent
                                                  ? QStringLiteral("zelto-avatar-XXXXXX.png")
                                                  : QStringLiteral("zelto-avatar-XXXXXX.jpg")));
    // The file is kept after this object is destroyed, because the returned path must outlive the
    // function.
    file.setAutoRemove(false);
    // A quality of -1 leaves PNG at its default compression.
    if (!file.open() || !image.save(&file, format, transparent ? -1 : limits.quality)) {
        zlog(QStringLiteral("Avatar picture could not be written: ") + file.errorString());
        file.remove();
        throw AppError(QStringLiteral("Не удалось подготовить изображение"));
    }
    file.close();
    return file.fileName();
}

} // namespace zelto::profile
