import QtQuick
import QtQuick.Controls.Basic
import Zelto

// The check box of the theme: accent fill with a black mark when ticked, grey outline otherwise,
// radius 6.
CheckBox {
    id: control

    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    Accessible.onToggleAction: toggle()

    indicator: Rectangle {
        implicitWidth: 20
        implicitHeight: 20
        x: control.leftPadding
        y: (control.height - height) / 2
        radius: AppTheme.checkRadius
        color: control.checked ? AppTheme.accent : "transparent"
        border.color: control.checked ? AppTheme.accent : control.visualFocus ? AppTheme.accent : AppTheme.secondaryText
        border.width: 1.5
        Icon {
            anchors.centerIn: parent
            visible: control.checked
            name: "check"
            size: 16
            strokeWidth: 3
            color: "black"
        }
    }
    contentItem: Text {
        text: control.text
        color: AppTheme.text
        font: AppTheme.bodyMedium
        verticalAlignment: Text.AlignVCenter
        leftPadding: control.indicator.width + control.spacing
        wrapMode: Text.WordWrap
    }
}
