/*
 * Prepares a picked file for sending. Files that are not JPEG pass through unchanged. A JPEG is
 * decoded with its orientation applied and written at the given quality into a fresh temporary
 * folder. Every failure throws AppError.
 */
#include "app/platform/qt_image_picker.h"

#include "core/app_error.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QStandardPaths>
#include <QUuid>

namespace zelto::platform {

QString QtImagePicker::prepare(const QString &localPath, int quality)
{
    QImageReader reader(localPath);
    const QByteArray format = reader.format();
    // An empty format means Qt recognises no picture in the file.
    if (format.isEmpty())
        throw AppError(QStringLiteral("not a picture: ") + localPath);
    if (format != "jpeg" && format != "jpg")
        return localPath;
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        throw AppError(reader.errorString());
    // Keep the user's file name: the server shows it in the message.
    const QString dir = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                            .filePath(QStringLiteral("zelto-") +
                                      QUuid::createUuid().toString(QUuid::WithoutBraces));
    // A new uuid-named folder on each call lets the kept file name repeat without overwriting an
    // earlier output.
    if (!QDir().mkpath(dir))
        throw AppError(QStringLiteral("cannot create ") + dir);
    // For example, "holiday.jpeg" becomes holiday.jpg inside that folder.
    const QString out =
        QDir(dir).filePath(QFileInfo(localPath).completeBaseName() + QStringLiteral(".jpg"));
    if (!image.save(out, "JPEG", quality))
        throw AppError(QStringLiteral("cannot write ") + out);
    return out;
}

} // namespace zelto::platform
