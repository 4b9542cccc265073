import QtQuick
import Zelto

// Confirms deleting one's own message for everybody in the room.
ChatConfirmDialog {
    id: dialog

    property var messageId: 0
    signal confirmedFor(var messageId)

    function openFor(id) {
        messageId = id
        open()
    }

    iconName: "delete"
    title: "Удалить сообщение?"
    message: "Сообщение будет удалено для всех участников чата."
    confirmLabel: "Удалить"
    filledConfirm: true
    dimOpacity: 0.60
    onConfirmed: confirmedFor(messageId)
}
