import QtQuick
import QtQuick.Controls.Basic
import Zelto

// A menu entry on glass (corners 16): a 38 px square of the colour at 10 % with the icon, then
// the label, both in the colour.
AbstractButton {
    id: control

    property string iconName
    property string label
    property color tint: DiaryColors.accent
    property Item backdrop: null

    implicitHeight: 58
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: control.clicked()
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    background: GlassContainer {
        radius: 16
        padding: 0
        backdrop: control.backdrop
        fill: DiaryColors.alpha(DiaryColors.white, control.pressed ? 10 : control.hovered ? 8 : 5.5)
        borderColor: control.visualFocus ? control.tint : DiaryColors.alpha(DiaryColors.white, 10)
    }
    contentItem: Item {
        Rectangle {
            id: tile
            x: 10
            width: 38
            height: 38
            radius: 12
            anchors.verticalCenter: parent.verticalCenter
            color: DiaryColors.alpha(control.tint, 10)
            Icon {
                anchors.centerIn: parent
                name: control.iconName
                size: 19
                color: control.tint
            }
        }
        Text {
            anchors.left: tile.right
            anchors.leftMargin: 14
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: control.label
            color: control.tint
            font.pixelSize: 15
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }
    }
}
