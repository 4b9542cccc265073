/*
 * Reads and writes the application clipboard. A pasted image is saved as a PNG in the temporary
 * folder, and its path is returned.
 */
#include "app/platform/qt_clipboard.h"

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QStandardPaths>

namespace zelto::platform {

void QtClipboard::setText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
}

bool QtClipboard::hasImage() const
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasImage();
}

std::optional<QString> QtClipboard::saveImage()
{
    const QImage image = QGuiApplication::clipboard()->image();
    if (image.isNull())
        return std::nullopt;
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    // A name stamped to the millisecond keeps successive pastes apart. nullopt covers both an
    // empty clipboard and a failed write.
    const QString path = QDir(dir).filePath(
        QStringLiteral("zelto-paste-%1.png")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"))));
    if (!image.save(path, "PNG"))
        return std::nullopt;
    return path;
}

} // namespace zelto::platform
