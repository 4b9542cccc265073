import QtQuick
import QtQuick.Controls.Basic
import Zelto

// The message menu: "Реакция" with the strip of eight emoji, then the entries that ownership
// and type allow (reply, copy, edit, delete, cancel). Every choice closes the sheet before it acts.
BottomSheet {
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

    // a card floating 10 above the bottom edge, sliding in like the other sheets
    showHandle: false
    dimOpacity: 0.45
    // wide enough for the eight emoji in one row (8 x 50 + 7 x 7 inside the padding)
    width: Math.min(parent ? parent.width - 20 : 420, 500)
    y: parent ? parent.height - height - 10 : 0
    topPadding: 16
    leftPadding: 16
    rightPadding: 16
    bottomPadding: 16
    onOpened: strip.focusCell(0)

    background: Rectangle {
        radius: 26
        color: AppTheme.surface
        border.color: AppTheme.withOpacity("white", 8)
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
        // All eight emoji are always in view: one row of eight where it fits, otherwise rows
        // of four (a narrow window), never a strip that hides some of them.
        Grid {
            id: strip
            readonly property real cell: 50
            readonly property int perRow: Math.floor((parent.width + spacing) / (cell + spacing))
            width: parent.width
            columns: perRow >= 8 ? 8 : perRow >= 4 ? 4 : Math.max(1, perRow)
            spacing: 7
            topPadding: 2
            bottomPadding: 2
            Accessible.role: Accessible.List
            Accessible.name: "Реакции"
            function focusCell(index) {
                const cell = cells.itemAt((index + cells.count) % cells.count)
                if (cell) cell.forceActiveFocus()
            }
            Repeater {
                id: cells
                model: MessageFormat.reactionPalette
                delegate: AbstractButton {
                    id: cell
                    required property string modelData
                    required property int index
                    objectName: "reaction" + index
                    width: strip.cell
                    height: strip.cell
                    focusPolicy: Qt.StrongFocus
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData
                    Accessible.onPressAction: clicked()
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    Keys.onSpacePressed: clicked()
                    Keys.onLeftPressed: strip.focusCell(index - 1)
                    Keys.onRightPressed: strip.focusCell(index + 1)
                    onClicked: {
                        const id = sheet.messageId
                        sheet.close()
                        sheet.reaction(id, modelData)
                    }
                    background: Rectangle {
                        radius: 16
                        color: cell.down ? AppTheme.withOpacity(AppTheme.accent, 20) : AppTheme.raised
                        border.color: cell.activeFocus ? AppTheme.accent : "transparent"
                    }
                    contentItem: Text {
                        text: cell.modelData
                        font.family: AppTheme.emojiFamily
                        font.pixelSize: 23
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }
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
