import QtQuick
import QtQuick.Controls.Basic
import Zelto

// A day chip on glass (corners 15) with the label in small bold text; yellow at 15 % with a
// yellow label when selected, grey otherwise.
AbstractButton {
    id: control

    property string label
    property bool selected: false
    property Item backdrop: null

    implicitHeight: 40
    implicitWidth: Math.max(48, labelText.implicitWidth + 24)
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.onPressAction: control.clicked()
    Keys.onReturnPressed: control.clicked()

    background: GlassContainer {
        radius: 15
        padding: 0
        backdrop: control.backdrop
        fill: control.selected ? DiaryColors.alpha(DiaryColors.accent, 15) : DiaryColors.alpha(DiaryColors.white, 5.5)
        borderColor: control.visualFocus ? DiaryColors.accent : DiaryColors.alpha(DiaryColors.white, 10)
    }
    contentItem: Text {
        id: labelText
        text: control.label
        color: control.selected ? DiaryColors.accent : DiaryColors.secondaryText
        font.pixelSize: 13
        font.weight: Font.Bold
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
