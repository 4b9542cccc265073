import QtQuick
import Qt5Compat.GraphicalEffects
import Zelto

// Three large soft glows (accent and faint white) behind the chat page; takes no input.
Item {
    id: root
    enabled: false

    component GlowOrb: RadialGradient {
        property real diameter: 300
        property color tint: AppTheme.accent
        property real strength: 0.12
        width: diameter
        height: diameter
        gradient: Gradient {
            GradientStop { position: 0.0; color: Qt.rgba(tint.r, tint.g, tint.b, strength) }
            GradientStop { position: 0.5; color: Qt.rgba(tint.r, tint.g, tint.b, strength / 3) }
            GradientStop { position: 1.0; color: "transparent" }
        }
    }

    GlowOrb { diameter: 520; x: -180; y: -160; strength: 0.10 }
    GlowOrb { diameter: 440; x: root.width - 260; y: root.height * 0.35; tint: "white"; strength: 0.035 }
    GlowOrb { diameter: 600; x: root.width * 0.2; y: root.height - 300; strength: 0.07 }
}
