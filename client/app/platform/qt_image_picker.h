#pragma once

#include "core/platform/image_picker.h"

namespace zelto::platform {

// Encodes picked JPEG pictures again at the requested quality with QImage; other formats pass.
class QtImagePicker final : public ImagePicker
{
public:
    QString prepare(const QString &localPath, int quality = DefaultQuality) override;
};

} // namespace zelto::platform
