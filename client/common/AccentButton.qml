import QtQuick
import QtQuick.Controls.Basic
import Zelto

// The filled button: accent fill, black bold text, 50 high, radius 16; a small black spinner
// replaces the label while `loading`.
Button {
    id: control

    property bool loading: false
    property string iconName: ""
    property color fill: AppTheme.accent
    property color ink: AppTheme.inkOnAccent

    implicitHeight: AppTheme.buttonHeight
    leftPadding: AppTheme.buttonPadH
    rightPadding: AppTheme.buttonPadH
    topPadding: AppTheme.buttonPadV
    bottomPadding: AppTheme.buttonPadV
    font: AppTheme.buttonFont
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    Accessible.role: Accessible.Button
    Accessible.onPressAction: if (enabled) clicked()
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8
            visible: !control.loading
            Icon {
                visible: control.iconName !== ""
                name: control.iconName
                size: 20
                color: control.ink
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: control.text
                font: control.font
                color: control.ink
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Spinner {
            anchors.centerIn: parent
            visible: control.loading
            running: control.loading
            size: 20
            color: control.ink
            trackColor: "transparent"
        }
    }

    background: Rectangle {
        radius: AppTheme.buttonRadius
        color: control.fill
        opacity: control.enabled || control.loading ? (control.down ? 0.85 : 1.0) : 0.45
        border.width: control.visualFocus ? 2 : 0
        border.color: AppTheme.text
    }
}
