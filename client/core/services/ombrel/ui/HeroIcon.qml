import QtQuick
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

    SoftGlow {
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
        RadialDisc {
            anchors.fill: parent
            anchors.margins: 1
            reach: width / 2
            inner: DiaryColors.alpha(DiaryColors.accent, 22)
            midColor: DiaryColors.alpha(DiaryColors.accent, 3.5)
            midPosition: 0.98
            outer: "transparent"
        }
    }
    Icon {
        anchors.centerIn: parent
        name: root.iconName
        size: root.size * 0.4
        color: DiaryColors.accent
    }
}
