import QtQuick
import QtQuick.Controls.Basic
import Zelto

// A 46-high button of the rooms screen's dialogs: filled is the colour with black text,
// unfilled a faint white fill with the label in the colour.
Button {
    id: control

    property color tint: AppTheme.accent
    property bool filled: true

    implicitHeight: 46
    implicitWidth: Math.max(96, label.implicitWidth + 32)
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    Accessible.onPressAction: if (enabled) clicked()
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()

    contentItem: Text {
        id: label
        text: control.text
        color: control.filled ? AppTheme.inkOnAccent : control.tint
        font.pixelSize: 15
        font.weight: Font.Bold
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: 15
        color: control.filled ? control.tint : AppTheme.withOpacity("white", control.hovered ? 9 : 6)
        opacity: control.down ? 0.85 : 1
        border.width: control.visualFocus ? 2 : 0
        border.color: control.filled ? AppTheme.text : control.tint
    }
}
