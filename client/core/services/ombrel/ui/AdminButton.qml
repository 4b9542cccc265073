import QtQuick
import QtQuick.Controls.Basic
import Zelto

// An administration entry on glass (corners 20): a yellow 44 px square at 12 % with the icon,
// the title in bold over the grey subtitle, and a grey chevron at the end.
AbstractButton {
    id: control

    property string iconName
    property string title
    property string subtitle
    property Item backdrop: null

    implicitHeight: 76
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.description: subtitle
    Accessible.onPressAction: control.clicked()
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    background: GlassContainer {
        radius: 20
        padding: 0
        backdrop: control.backdrop
        borderColor: control.visualFocus ? DiaryColors.accent : DiaryColors.alpha(DiaryColors.white, 10)
    }
    contentItem: Item {
        Rectangle {
            id: tile
            x: 14
            width: 44
            height: 44
            radius: 14
            anchors.verticalCenter: parent.verticalCenter
            color: DiaryColors.alpha(DiaryColors.accent, 12)
            Icon { anchors.centerIn: parent; name: control.iconName; size: 22; color: DiaryColors.accent }
        }
        Column {
            anchors.left: tile.right
            anchors.leftMargin: 14
            anchors.right: chevron.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3
            Text {
                width: parent.width
                text: control.title
                color: DiaryColors.text
                font.pixelSize: 16
                font.weight: Font.Bold
                elide: Text.ElideRight
            }
            Text {
                width: parent.width
                text: control.subtitle
                color: DiaryColors.secondaryText
                font.pixelSize: 13
                elide: Text.ElideRight
            }
        }
        Icon {
            id: chevron
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron-right"
            size: 20
            color: DiaryColors.secondaryText
        }
    }
}
