import QtQuick
import QtQuick.Controls.Basic
import Zelto

// One item of the diary's bottom bar: a 36 x 34 box (yellow at 15 % when selected) with the
// icon, the label under it on one line, cut with an ellipsis; yellow when selected, else grey.
AbstractButton {
    id: control

    property string iconName
    property string label
    property bool selected: false

    implicitHeight: 62
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.PageTab
    Accessible.name: label
    Accessible.selectable: true
    Accessible.selected: selected
    Accessible.onPressAction: control.clicked()
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    readonly property color tint: selected ? DiaryColors.accent : DiaryColors.secondaryText

    background: Item {}
    contentItem: Item {
        Rectangle {
            id: box
            width: 36
            height: 34
            radius: 12
            anchors.horizontalCenter: parent.horizontalCenter
            y: 2
            color: control.selected ? DiaryColors.alpha(DiaryColors.accent, 15) : "transparent"
            border.color: control.visualFocus ? DiaryColors.accent : "transparent"
            Icon { anchors.centerIn: parent; name: control.iconName; size: 20; color: control.tint }
        }
        Text {
            objectName: "navigationLabel"
            anchors.top: box.bottom
            anchors.topMargin: 4
            width: parent.width
            text: control.label
            color: control.tint
            font.pixelSize: 11
            font.weight: Font.Bold
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            maximumLineCount: 1
            wrapMode: Text.NoWrap
        }
    }
}
