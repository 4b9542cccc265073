import QtQuick
import Zelto

// An error line: red at 10 % with a red border at 35 % (corners 15), the error icon and text.
Rectangle {
    id: root
    property string text

    radius: 15
    color: DiaryColors.alpha(DiaryColors.danger, 10)
    border.color: DiaryColors.alpha(DiaryColors.danger, 35)
    border.width: 1
    implicitHeight: Math.max(20, label.implicitHeight) + 24
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text

    Icon {
        id: icon
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        name: "error"
        size: 20
        color: DiaryColors.danger
    }
    Text {
        id: label
        anchors.left: icon.right
        anchors.leftMargin: 10
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        text: root.text
        color: DiaryColors.danger
        font.pixelSize: 14
        wrapMode: Text.Wrap
    }
}
