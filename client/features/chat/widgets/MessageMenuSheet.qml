import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Zelto

// The message menu: "Реакция" with the strip of eight emoji, then the entries that ownership
// and type allow (reply, copy, edit, delete, cancel). Every choice closes the sheet before it acts.
Popup {
    id: sheet

    property var messageId: 0
    property string content
    property var entries: []

    signal reaction(var messageId, string emoji)
    signal copy(string text)
    signal edit(var messageId, string text)
    signal remove(var messageId)
    signal reply(var messageId)

    function openFor(bubble) {
        messageId = bubble.messageId
        content = bubble.content
        entries = MessageFormat.menuEntries(bubble.isMe, bubble.type)
        open()
    }

    parent: T.Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(parent ? parent.width - 20 : 420, 460)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height - 10 : 0
    padding: 16
    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    onOpened: strip.forceActiveFocus()

    background: Rectangle {
        radius: 26
        color: AppTheme.surface
        border.color: AppTheme.withOpacity("white", 8)
    }
    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 160 }
        NumberAnimation { property: "y"; from: sheet.parent ? sheet.parent.height : 0; duration: 200; easing.type: Easing.OutCubic }
    }

    contentItem: Column {
        Accessible.role: Accessible.PopupMenu
        Accessible.name: "Действия с сообщением"
        spacing: 10
        Text {
            text: "Реакция"
            color: AppTheme.secondaryText
            font.pixelSize: 12
            font.weight: Font.Bold
        }
        ListView {
            id: strip
            width: parent.width
            height: 54
            orientation: ListView.Horizontal
            spacing: 7
            clip: true
            model: MessageFormat.reactionPalette
            keyNavigationEnabled: true
            Accessible.role: Accessible.List
            Accessible.name: "Реакции"
            delegate: AbstractButton {
                id: cell
                required property string modelData
                required property int index
                width: 50
                height: 50
                anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                focusPolicy: Qt.StrongFocus
                Accessible.role: Accessible.Button
                Accessible.name: modelData
                Accessible.onPressAction: clicked()
                Keys.onReturnPressed: clicked()
                Keys.onSpacePressed: clicked()
                onClicked: {
                    const id = sheet.messageId
                    sheet.close()
                    sheet.reaction(id, modelData)
                }
                background: Rectangle {
                    radius: 16
                    color: cell.down ? AppTheme.withOpacity(AppTheme.accent, 20) : AppTheme.raised
                    border.color: cell.ListView.isCurrentItem && strip.activeFocus || cell.visualFocus
                                  ? AppTheme.accent : "transparent"
                }
                contentItem: Text {
                    text: cell.modelData
                    font.family: AppTheme.emojiFamily
                    font.pixelSize: 23
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
            Keys.onReturnPressed: if (currentItem) currentItem.clicked()
            Keys.onSpacePressed: if (currentItem) currentItem.clicked()
        }
        Rectangle { width: parent.width; height: 1; color: AppTheme.accentLine }
        Repeater {
            model: sheet.entries
            delegate: SheetMenuRow {
                required property var modelData
                width: parent.width
                iconName: modelData.icon
                label: modelData.label
                tint: modelData.color
                onClicked: {
                    const id = sheet.messageId
                    const text = sheet.content
                    sheet.close()
                    if (modelData.action === "reply") sheet.reply(id)
                    else if (modelData.action === "copy") sheet.copy(text)
                    else if (modelData.action === "edit") sheet.edit(id, text)
                    else if (modelData.action === "delete") sheet.remove(id)
                }
            }
        }
    }
}
