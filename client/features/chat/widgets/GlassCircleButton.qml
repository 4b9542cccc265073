import QtQuick
import QtQuick.Controls.Basic
import Zelto

// The composer's round buttons: primary (send) is accent with a black icon while enabled and a
// faint white disc with a grey icon while disabled; the add button is a faint white disc.
Button {
    id: control

    property string iconName
    property string tooltip
    property bool isPrimary: false
    property real size: 44

    width: size
    height: size
    padding: 0
    focusPolicy: Qt.StrongFocus
    Accessible.name: tooltip
    Accessible.onPressAction: if (enabled) clicked()
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()
    ToolTip.visible: hovered && tooltip !== ""
    ToolTip.text: tooltip
    ToolTip.delay: 600

    readonly property bool lit: isPrimary && enabled

    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            name: control.iconName
            size: control.size * 0.52
            strokeWidth: 2.3
            color: control.lit ? AppTheme.inkOnAccent : AppTheme.secondaryText
        }
    }
    background: Rectangle {
        radius: width / 2
        color: control.lit ? (control.down ? Qt.darker(AppTheme.accent, 1.15) : AppTheme.accent)
                           : AppTheme.withOpacity("white", control.isPrimary ? 6 : (control.down ? 14 : control.hovered ? 10 : 7))
        border.width: control.visualFocus ? 1.5 : 0
        border.color: control.lit ? "white" : AppTheme.accent
        Behavior on color { ColorAnimation { duration: 180 } }
    }
}
