import QtQuick
import QtQuick.Controls.Basic
import Zelto

// The switch of the theme: accent track with a black thumb when on, dark track with a grey thumb
// when off, thin white outline.
Switch {
    id: control

    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    Accessible.onToggleAction: toggle()

    indicator: Rectangle {
        implicitWidth: 52
        implicitHeight: 32
        x: control.leftPadding
        y: (control.height - height) / 2
        radius: height / 2
        color: control.checked ? AppTheme.accent : AppTheme.switchTrackOff
        border.color: control.visualFocus ? AppTheme.accent : AppTheme.whiteLine
        border.width: control.visualFocus ? 2 : 1
        Rectangle {
            width: control.checked ? 24 : 16
            height: width
            radius: width / 2
            anchors.verticalCenter: parent.verticalCenter
            x: control.checked ? parent.width - width - 4 : 8
            color: control.checked ? "black" : AppTheme.secondaryText
            Behavior on x { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
            Behavior on width { NumberAnimation { duration: 150 } }
        }
    }
    contentItem: Text {
        text: control.text
        color: AppTheme.text
        font: AppTheme.bodyMedium
        verticalAlignment: Text.AlignVCenter
        leftPadding: control.indicator.width + control.spacing
    }
}
