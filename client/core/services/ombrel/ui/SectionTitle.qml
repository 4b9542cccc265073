import QtQuick
import QtQuick.Controls.Basic
import Zelto

// A section heading: the title large and bold, the subtitle small and grey under it, and an
// optional yellow text button at the right end.
Item {
    id: root

    property string title
    property string subtitle
    property string actionLabel
    signal action()

    implicitHeight: Math.max(column.implicitHeight, button.visible ? button.implicitHeight : 0)

    Column {
        id: column
        anchors.left: parent.left
        anchors.right: button.visible ? button.left : parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            width: parent.width
            text: root.title
            color: DiaryColors.text
            font.pixelSize: 20
            font.weight: Font.Bold
            elide: Text.ElideRight
            Accessible.role: Accessible.Heading
        }
        Text {
            width: parent.width
            visible: root.subtitle !== ""
            text: root.subtitle
            color: DiaryColors.secondaryText
            font.pixelSize: 13
            elide: Text.ElideRight
        }
    }
    AbstractButton {
        id: button
        visible: root.actionLabel !== ""
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        implicitHeight: 36
        implicitWidth: actionText.implicitWidth + 16
        Accessible.role: Accessible.Button
        Accessible.name: root.actionLabel
        Accessible.onPressAction: root.action()
        onClicked: root.action()
        contentItem: Text {
            id: actionText
            text: root.actionLabel
            color: DiaryColors.accent
            font.pixelSize: 14
            font.weight: Font.Bold
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Item {}
    }
}
