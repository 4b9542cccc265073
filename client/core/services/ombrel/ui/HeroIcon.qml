import QtQuick
import Qt5Compat.GraphicalEffects
import Zelto

// A round badge with a yellow radial glow holding a yellow icon at 40 % of its size.
Item {
    id: root
    property string iconName: "book"
    property real size: 86

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size

    RectangularGlow {
        anchors.fill: parent
        glowRadius: 22
        spread: 0.08
        cornerRadius: root.size / 2 + glowRadius
        color: DiaryColors.alpha(DiaryColors.accent, 14)
    }
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.color: DiaryColors.alpha(DiaryColors.accent, 20)
        border.width: 1
        RadialGradient {
            anchors.fill: parent
            anchors.margins: 1
            horizontalRadius: width / 2
            verticalRadius: height / 2
            gradient: Gradient {
                GradientStop { position: 0.0; color: DiaryColors.alpha(DiaryColors.accent, 22) }
                GradientStop { position: 0.98; color: DiaryColors.alpha(DiaryColors.accent, 3.5) }
                GradientStop { position: 1.0; color: "transparent" }
            }
        }
    }
    Icon {
        anchors.centerIn: parent
        name: root.iconName
        size: root.size * 0.4
        color: DiaryColors.accent
    }
}
