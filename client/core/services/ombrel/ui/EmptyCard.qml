import QtQuick
import Zelto

// A small glass card (corners 20) saying there is nothing here: a yellow icon and grey text.
GlassContainer {
    id: root
    property string text
    property string iconName: "info"

    radius: 20
    implicitHeight: Math.max(24, label.implicitHeight) + 2 * padding
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Icon {
        id: icon
        name: root.iconName
        size: 24
        color: DiaryColors.accent
        anchors.verticalCenter: parent.verticalCenter
    }
    Text {
        id: label
        anchors.left: icon.right
        anchors.leftMargin: 12
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: root.text
        color: DiaryColors.secondaryText
        font.pixelSize: 14
        wrapMode: Text.Wrap
    }
}
