import QtQuick
import Zelto

// One soft round glow of `size` in `color`, drawn as a radial fall-off rather than a live blur.
GlowBackdrop {
    id: root
    property real size: 300
    property color glowColor: DiaryColors.accent
    enabled: false
    color: "transparent"
    width: size + 260
    height: size + 260
    glows: [{ x: 0, y: 0, diameter: root.width, color: root.glowColor }]
}
