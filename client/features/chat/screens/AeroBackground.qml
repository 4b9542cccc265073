import QtQuick
import QtQuick.Shapes
import Zelto

// Three large soft glows (accent and faint white) behind the chat page; takes no input.
Item {
    id: root
    enabled: false

    component GlowOrb: Shape {
        id: orb
        property real diameter: 300
        property color tint: AppTheme.accent
        property real strength: 0.12
        width: diameter
        height: diameter
        ShapePath {
            strokeWidth: 0
            strokeColor: "transparent"
            fillGradient: RadialGradient {
                centerX: orb.diameter / 2; centerY: orb.diameter / 2
                centerRadius: orb.diameter / 2
                focalX: centerX; focalY: centerY
                GradientStop { position: 0.0; color: Qt.rgba(orb.tint.r, orb.tint.g, orb.tint.b, orb.strength) }
                GradientStop { position: 0.45; color: Qt.rgba(orb.tint.r, orb.tint.g, orb.tint.b, orb.strength / 3) }
                GradientStop { position: 1.0; color: Qt.rgba(orb.tint.r, orb.tint.g, orb.tint.b, 0) }
            }
            startX: 0; startY: 0
            PathLine { x: orb.diameter; y: 0 }
            PathLine { x: orb.diameter; y: orb.diameter }
            PathLine { x: 0; y: orb.diameter }
            PathLine { x: 0; y: 0 }
        }
    }

    GlowOrb { diameter: 560; x: -200; y: -180; strength: 0.10 }
    GlowOrb { diameter: 460; x: root.width - 260; y: root.height * 0.35; tint: "white"; strength: 0.035 }
    GlowOrb { diameter: 640; x: root.width * 0.2; y: root.height - 320; strength: 0.07 }
}
