import QtQuick
import QtQuick.Controls.Basic
import Zelto

// The diary's main button: 49 high, corners 16, yellow, with a black icon (20) and the black
// label after it; with an empty label the icon stands alone, centred. While busy a black
// spinner takes the icon's place and presses do nothing.
AbstractButton {
    id: control

    property string label
    property string iconName
    property bool busy: false

    implicitHeight: 49
    implicitWidth: row.implicitWidth + 36
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: label !== "" ? label : iconName
    Accessible.onPressAction: control.activate()
    Keys.onReturnPressed: control.activate()
    Keys.onEnterPressed: control.activate()

    signal triggered()
    function activate() {
        if (!control.busy)
            control.triggered()
    }
    onClicked: activate()

    background: Rectangle {
        radius: 16
        color: control.pressed && !control.busy ? Qt.darker(DiaryColors.accent, 1.12) : DiaryColors.accent
        border.color: control.visualFocus ? DiaryColors.white : "transparent"
        border.width: control.visualFocus ? 2 : 0
    }
    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: control.label !== "" ? 10 : 0
            Item {
                width: 20
                height: 20
                anchors.verticalCenter: parent.verticalCenter
                Icon {
                    visible: !control.busy
                    name: control.iconName
                    size: 20
                    color: DiaryColors.inkOnAccent
                }
                Spinner {
                    visible: control.busy
                    running: control.busy
                    anchors.centerIn: parent
                    size: 19
                    strokeWidth: 2
                    color: DiaryColors.inkOnAccent
                    trackColor: "transparent"
                }
            }
            Text {
                visible: control.label !== ""
                anchors.verticalCenter: parent.verticalCenter
                text: control.label
                color: DiaryColors.inkOnAccent
                font.pixelSize: 16
                font.weight: Font.Bold
            }
        }
    }
}
