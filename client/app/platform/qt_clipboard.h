#pragma once

#include "core/platform/clipboard.h"

namespace zelto::platform {

// The system clipboard through QGuiApplication.
class QtClipboard final : public Clipboard
{
public:
    void setText(const QString &text) override;
    bool hasImage() const override;
    std::optional<QString> saveImage() override;
};

} // namespace zelto::platform
