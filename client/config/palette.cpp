/*
 * Gives a palette colour a new alpha taken as a percentage of 255.
 */
#include "config/palette.h"

#include <cmath>

namespace zelto::theme {

QColor withOpacity(QRgb rgb, double percent)
{
    QColor c = QColor::fromRgba(rgb);
    // lround rounds halves away from zero, so 50 % gives 127.5, which becomes 128.
    c.setAlpha(static_cast<int>(std::lround(percent * 255.0 / 100.0)));
    return c;
}

} // namespace zelto::theme
