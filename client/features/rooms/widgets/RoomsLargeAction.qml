import QtQuick
import QtQuick.Controls.Basic
import Zelto

// A large action of the empty rooms view: a glass button with an accent icon tile beside a
// one-line label.
AbstractButton {
    id: control

    property string iconName
    property string label
    // the label's size; a row of actions gives all of its labels the same one
    property real labelSize: 14
    // what the icon tile, the gap and the paddings take of the width
    readonly property real labelSpace: width - leftPadding - rightPadding - 30 - 7

    implicitHeight: 62
    padding: 9
    leftPadding: 8
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: control.clicked()
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    background: GlassPanel {
        radius: 20
        fill: control.pressed ? AppTheme.withOpacity("white", 10)
                              : control.hovered ? AppTheme.withOpacity("white", 8) : AppTheme.glass
        borderColor: control.visualFocus ? AppTheme.accent : AppTheme.withOpacity("white", 10)
        shadowOpacity: 0.18
        shadowBlur: 24
    }

    contentItem: Item {
        RoomsIconTile {
            id: tile
            width: 30
            height: 30
            radius: 10
            iconSize: 16
            iconName: control.iconName
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "label"
            anchors.left: tile.right
            anchors.leftMargin: 7
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            verticalAlignment: Text.AlignVCenter
            text: control.label
            color: AppTheme.text
            font.pixelSize: control.labelSize
            font.weight: Font.Bold
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
}
