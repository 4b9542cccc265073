import QtQuick
import Zelto

// A rounded yellow-tinted pill reading label + ": " + value in yellow.
Rectangle {
    id: root

    property string label
    property string value

    implicitWidth: text.implicitWidth + 22
    implicitHeight: 28
    radius: height / 2
    color: DiaryColors.alpha(DiaryColors.accent, 12)
    border.width: 1
    border.color: DiaryColors.alpha(DiaryColors.accent, 30)
    Accessible.role: Accessible.StaticText
    Accessible.name: text.text

    Text {
        id: text
        anchors.centerIn: parent
        text: root.label + ": " + root.value
        color: DiaryColors.accent
        font.pixelSize: 13
        font.weight: Font.DemiBold
    }
}
