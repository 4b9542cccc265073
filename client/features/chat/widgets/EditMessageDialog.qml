import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Zelto

// Editing one's own text message: a field that starts with the current text and grows to six
// lines. "Сохранить" with blank text does nothing; otherwise it hands up the trimmed text and
// closes at once, without waiting for the server.
Popup {
    id: dialog

    property var messageId: 0
    signal saved(var messageId, string text)

    function openFor(id, text) {
        messageId = id
        field.text = text
        open()
    }
    function save() {
        const text = field.text.trim()
        if (text === "")
            return
        const id = messageId
        dialog.saved(id, text)
        dialog.close()
    }

    parent: T.Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 32 : 420, 440)
    padding: 22
    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.62) }
    onOpened: { field.forceActiveFocus(); field.cursorPosition = field.length }
    onClosed: field.text = ""

    background: Rectangle {
        radius: 28
        color: AppTheme.surface
        border.color: AppTheme.withOpacity("white", 10)
    }

    contentItem: Column {
        Accessible.role: Accessible.Dialog
        Accessible.name: "Редактировать"
        spacing: 16
        Row {
            spacing: 10
            Rectangle {
                width: 40; height: 40; radius: 20
                color: AppTheme.withOpacity(AppTheme.accent, 14)
                Icon { anchors.centerIn: parent; name: "edit"; size: 20; color: AppTheme.accent }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Редактировать"
                color: AppTheme.text
                font.pixelSize: 20
                font.weight: Font.Bold
            }
        }
        Rectangle {
            width: parent.width
            height: Math.min(field.contentHeight, 6 * 20) + 28
            radius: 17
            color: AppTheme.glass
            border.color: field.activeFocus ? AppTheme.accent : AppTheme.fieldBorder
            border.width: field.activeFocus ? 1.5 : 1
            ScrollView {
                anchors.fill: parent
                anchors.margins: 2
                TextArea {
                    id: field
                    wrapMode: TextEdit.Wrap
                    color: AppTheme.text
                    placeholderText: "Введите новый текст..."
                    placeholderTextColor: AppTheme.mutedText
                    selectionColor: AppTheme.withOpacity(AppTheme.accent, 40)
                    font.pixelSize: 15
                    leftPadding: 14; rightPadding: 14; topPadding: 12; bottomPadding: 12
                    background: null
                    selectByMouse: true
                    Accessible.name: "Текст сообщения"
                    KeyNavigation.tab: cancelButton
                }
            }
        }
        Row {
            width: parent.width
            spacing: 10
            DialogButton {
                id: cancelButton
                width: (parent.width - parent.spacing) / 2
                text: "Отмена"
                onClicked: dialog.close()
            }
            AccentButton {
                width: (parent.width - parent.spacing) / 2
                height: 48
                text: "Сохранить"
                onClicked: dialog.save()
            }
        }
    }
}
