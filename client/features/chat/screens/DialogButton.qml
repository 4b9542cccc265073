import QtQuick
import QtQuick.Controls.Basic
import Zelto

// A 48-pixel dialog button: white text on a faint white fill, or, with a tint, the tint as
// text on a 14 % wash of it.
Button {
    id: control

    property color tint: "transparent"
    readonly property bool tinted: tint.a > 0
    // the tint as fill with white text
    property bool filled: false

    height: 48
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    Accessible.onPressAction: clicked()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Text {
        text: control.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: control.filled ? "white" : control.tinted ? control.tint : "white"
        font.pixelSize: 15
        font.weight: Font.Bold
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: 16
        color: control.filled ? (control.down ? Qt.darker(control.tint, 1.2) : control.tint)
             : control.tinted ? AppTheme.withOpacity(control.tint, control.down ? 24 : 14)
                              : AppTheme.withOpacity("white", control.down ? 14 : 7)
        border.width: control.visualFocus ? 1.5 : 0
        border.color: control.filled ? "white" : control.tinted ? control.tint : AppTheme.text
    }
}
