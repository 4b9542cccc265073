import QtQuick
import Zelto

// The chat page: its colour with three large soft glows (accent and faint white), painted once
// as one opaque picture; takes no input.
GlowBackdrop {
    id: root
    enabled: false
    color: AppTheme.page
    glows: [
        { x: -200, y: -180, diameter: 560, color: AppTheme.withOpacity(AppTheme.accent, 10) },
        { x: root.width - 260, y: root.height * 0.35, diameter: 460,
          color: Qt.rgba(1, 1, 1, 0.035) },
        { x: root.width * 0.2, y: root.height - 320, diameter: 640,
          color: AppTheme.withOpacity(AppTheme.accent, 7) }
    ]
}
