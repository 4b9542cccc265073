#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace zelto::platform {

// What a file picker returned: the files chosen (one for this program), each as a URL that may
// or may not be a local file.
struct PickedFiles
{
    QList<QUrl> files;

    // The first file's local path; none when there is no file or it is not a local one.
    std::optional<QString> firstLocalPath() const
    {
        if (files.isEmpty() || !files.first().isLocalFile())
            return std::nullopt;
        const QString path = files.first().toLocalFile();
        if (path.isEmpty())
            return std::nullopt;
        return path;
    }
};

} // namespace zelto::platform
