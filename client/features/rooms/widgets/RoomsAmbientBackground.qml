import QtQuick
import Zelto

// The rooms page: its colour with three large soft glows (two in the accent, one faint white),
// painted once as one opaque, dithered picture (no rings in the faint gradients). Takes no
// input.
GlowBackdrop {
    id: root
    enabled: false
    color: AppTheme.page
    glows: [
        { x: root.width - 420 * 0.62, y: -420 * 0.42, diameter: 420,
          color: AppTheme.withOpacity(AppTheme.accent, 16) },
        { x: -360 * 0.45, y: root.height - 360 * 0.55, diameter: 360,
          color: AppTheme.withOpacity(AppTheme.accent, 9) },
        { x: -300 * 0.3, y: root.height * 0.28, diameter: 300,
          color: AppTheme.withOpacity("white", 4) }
    ]
}
