import QtQuick
import Qt5Compat.GraphicalEffects
import Zelto

// Three large soft glows behind the rooms screen: two in the accent, one faint white. Takes no
// input.
Item {
    id: root

    component GlowOrb: RadialGradient {
        id: orb
        property real diameter: 300
        property color glow: AppTheme.accent
        width: diameter
        height: diameter
        horizontalRadius: diameter / 2
        verticalRadius: diameter / 2
        gradient: Gradient {
            GradientStop { position: 0.0; color: orb.glow }
            GradientStop { position: 0.45; color: Qt.rgba(orb.glow.r, orb.glow.g, orb.glow.b, orb.glow.a * 0.45) }
            GradientStop { position: 1.0; color: Qt.rgba(orb.glow.r, orb.glow.g, orb.glow.b, 0) }
        }
    }

    GlowOrb {
        diameter: 420
        glow: AppTheme.withOpacity(AppTheme.accent, 16)
        x: root.width - diameter * 0.62
        y: -diameter * 0.42
    }
    GlowOrb {
        diameter: 360
        glow: AppTheme.withOpacity(AppTheme.accent, 9)
        x: -diameter * 0.45
        y: root.height - diameter * 0.55
    }
    GlowOrb {
        diameter: 300
        glow: AppTheme.withOpacity("white", 4)
        x: -diameter * 0.3
        y: root.height * 0.28
    }
}
