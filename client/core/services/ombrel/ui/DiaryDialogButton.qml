import QtQuick
import QtQuick.Controls.Basic
import Zelto

// A dialog's button: 46 high, corners 15. The accent kind is filled with `tint` and has a
// black label; the neutral kind is white at 6 % with the label in `tint`.
AbstractButton {
    id: control

    property string label
    property color tint: DiaryColors.accent
    property bool accent: false

    implicitHeight: 46
    implicitWidth: labelText.implicitWidth + 36
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: control.clicked()
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    background: Rectangle {
        radius: 15
        color: control.accent ? control.tint : DiaryColors.alpha(DiaryColors.white, control.pressed ? 10 : 6)
        opacity: control.enabled ? 1 : 0.5
        border.color: control.visualFocus ? DiaryColors.white : "transparent"
        border.width: control.visualFocus ? 2 : 0
    }
    contentItem: Text {
        id: labelText
        text: control.label
        color: control.accent ? DiaryColors.inkOnAccent : control.tint
        font.pixelSize: 15
        font.weight: Font.Bold
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
