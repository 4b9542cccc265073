import QtQuick
import QtQuick.Controls.Basic
import Zelto

// A round button showing one icon; `label` is its accessible name and tooltip.
Button {
    id: control

    property string iconName
    property string label
    property color ink: AppTheme.text
    property color fill: "transparent"
    property real iconSize: AppTheme.iconSize
    property real diameter: 40

    implicitWidth: diameter
    implicitHeight: diameter
    padding: 0
    focusPolicy: Qt.StrongFocus
    Accessible.name: label
    Accessible.onPressAction: if (enabled) clicked()
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()
    ToolTip.visible: hovered && label !== ""
    ToolTip.text: label
    ToolTip.delay: 600

    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            name: control.iconName
            size: control.iconSize
            color: control.ink
            opacity: control.enabled ? 1 : 0.4
        }
    }
    background: Rectangle {
        radius: width / 2
        color: control.down ? AppTheme.withOpacity("white", 14)
                            : control.hovered ? AppTheme.withOpacity("white", 7) : control.fill
        border.width: control.visualFocus ? 1.5 : 0
        border.color: AppTheme.accent
    }
}
