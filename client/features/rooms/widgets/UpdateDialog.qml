import QtQuick
import QtQuick.Controls.Basic
import Zelto

// The update offer: both versions and the choice to download. A press outside does not close
// it; Escape declines.
ThemedDialog {
    id: control

    signal updateChosen()
    signal declined()

    title: "Доступно обновление"
    closePolicy: Popup.CloseOnEscape
    width: Math.min(parent ? parent.width - 48 : 420, 420)

    onOpened: updateButton.forceActiveFocus()

    footer: Item {
        implicitHeight: 74
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.top: parent.top
            anchors.topMargin: 4
            spacing: 8
            FlatTextButton {
                text: "Нет, спасибо"
                anchors.verticalCenter: updateButton.verticalCenter
                onClicked: control.declined()
            }
            AccentButton {
                id: updateButton
                text: "Обновить"
                onClicked: control.updateChosen()
            }
        }
    }
}
