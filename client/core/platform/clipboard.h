#pragma once

#include <QString>

#include <optional>

namespace zelto::platform {

// The system clipboard: text goes in; a picture on it can be taken out as a file to send.
class Clipboard
{
public:
    virtual ~Clipboard() = default;

    virtual void setText(const QString &text) = 0;
    virtual bool hasImage() const = 0;
    // Writes the clipboard's picture to a new temporary PNG file and returns its path; none when
    // there is no picture or it cannot be written.
    virtual std::optional<QString> saveImage() = 0;
};

} // namespace zelto::platform
