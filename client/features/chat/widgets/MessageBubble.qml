import QtQuick
import QtQuick.Controls.Basic
import Zelto

// One message: the sender's avatar and name for other people's messages, the content (deleted
// mark, GIF, picture, file card or selectable text), time, edited mark, the sent mark on own
// messages and the reaction chips. Right click or a long press asks for the message menu.
// In a run of one author's messages the name stands on the first and the avatar on the last.
// Addresses in the text are links. It changes nothing itself: every action goes out through
// its signals.
Item {
    id: root

    objectName: "messageBubble"
    property bool isMe: false
    property var messageId: 0
    property string nick
    property string type: "text"
    property string content
    property var fileUrl
    property var fileName
    property var fileSize
    property var createdAt
    property var reactions: []
    property bool isEdited: false
    property bool isVideo: false
    property bool isAudio: false
    property string displayAvatar
    property real bottomSpace: 0
    // The message this one answers, as its quote shows it (empty text: not a reply).
    property string replyNick
    property string replyText
    // where the message stands in a run of consecutive messages of its author
    property bool startsRun: true
    property bool endsRun: true

    signal menuRequested()
    signal reactionTapped(string emoji)
    signal imageOpened(string url)
    signal fileOpened()
    signal linkOpened(string url)

    readonly property int kind: MessageFormat.kind(type, fileUrl, fileName, content)
    readonly property string mediaUrl: kind === MessageFormat.Gif || kind === MessageFormat.Image
                                       ? MessageFormat.mediaAddress(fileUrl, content) : ""
    readonly property var reactionGroups: reactions && reactions.length > 0
                                          ? MessageFormat.groupReactions(reactions) : []
    readonly property real sideNear: 10
    readonly property real sideFar: 54
    readonly property real avatarSpace: isMe ? 0 : 36 + 8
    readonly property real maxBubbleWidth: Math.min(540, width - sideNear - sideFar - avatarSpace)
    readonly property real innerMax: maxBubbleWidth - 28

    implicitHeight: bubble.height + 8 + bottomSpace
    height: implicitHeight

    Accessible.role: Accessible.ListItem
    Accessible.name: (isMe ? "Вы" : nick) + ": " + accessibleContent()
    Accessible.description: "Нажмите, чтобы открыть меню сообщения"
    Accessible.onPressAction: root.menuRequested()

    function accessibleContent() {
        switch (kind) {
        case MessageFormat.Deleted: return "Сообщение удалено"
        case MessageFormat.Gif: return "GIF"
        case MessageFormat.Image: return "Изображение"
        case MessageFormat.File: return "Файл " + (fileName ? fileName : "")
        default: return content
        }
    }

    UserAvatar {
        objectName: "bubbleAvatar"
        visible: !root.isMe && root.endsRun
        x: root.sideNear
        y: 4 + bubble.height - height
        size: 36
        imageUrl: root.displayAvatar !== "" ? MessageFormat.resolveUrl(root.displayAvatar) : ""
        name: root.nick
    }

    Item {
        id: bubble
        x: root.isMe ? root.width - root.sideNear - width : root.sideNear + root.avatarSpace
        y: 4
        width: Math.min(root.maxBubbleWidth, Math.max(column.implicitWidth, 60) + 28)
        height: column.implicitHeight + 19

        BubbleShape {
            anchors.fill: parent
            fill: root.isMe ? "#312904" : AppTheme.raised // own: the accent at 15 % over the page
            stroke: root.isMe ? "#2EFFD000" : "#BFFFD000"
            sharpCorner: root.isMe ? Qt.BottomRightCorner : Qt.BottomLeftCorner
        }

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.RightButton | Qt.LeftButton
            pressAndHoldInterval: 500
            onPressAndHold: root.menuRequested()
            onClicked: (mouse) => { if (mouse.button === Qt.RightButton) root.menuRequested() }
        }

        Column {
            id: column
            x: 14
            y: 10
            width: bubble.width - 28
            spacing: 5

            // sender header
            Row {
                objectName: "senderHeader"
                visible: !root.isMe && root.startsRun
                spacing: 6
                Rectangle { width: 7; height: 7; radius: 3.5; color: AppTheme.accent; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    width: Math.min(implicitWidth, root.innerMax - 13)
                    text: root.nick
                    color: AppTheme.accent
                    font.pixelSize: 12
                    font.weight: Font.Bold
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }

            // the quoted message a reply answers
            Item {
                id: quote
                objectName: "replyQuote"
                visible: root.replyText !== ""
                width: visible ? Math.min(Math.max(quoteNick.implicitWidth, quoteText.implicitWidth) + 12,
                                          root.innerMax) : 0
                height: visible ? quoteColumn.implicitHeight + 8 : 0
                Accessible.role: Accessible.StaticText
                Accessible.name: "Ответ на: " + root.replyNick + " " + root.replyText
                Rectangle {
                    anchors.fill: parent
                    radius: 8
                    color: Qt.rgba(1, 1, 1, 0.05)
                }
                Rectangle {
                    width: 3
                    height: parent.height
                    radius: 1.5
                    color: AppTheme.accent
                }
                Column {
                    id: quoteColumn
                    x: 9
                    y: 4
                    width: parent.width - 12
                    Text {
                        id: quoteNick
                        visible: text !== ""
                        width: Math.min(implicitWidth, parent.width)
                        text: root.replyNick
                        color: AppTheme.accent
                        font.pixelSize: 11
                        font.weight: Font.Bold
                        elide: Text.ElideRight
                    }
                    Text {
                        id: quoteText
                        width: Math.min(implicitWidth, parent.width)
                        text: root.replyText
                        color: AppTheme.secondaryText
                        font.pixelSize: 12
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
            }

            Loader {
                id: contentLoader
                width: item ? Math.min(item.implicitWidth, root.innerMax) : 0
                sourceComponent: {
                    switch (root.kind) {
                    case MessageFormat.Deleted: return deletedView
                    case MessageFormat.Gif: return mediaView
                    case MessageFormat.Image: return mediaView
                    case MessageFormat.File: return fileView
                    default: return textView
                    }
                }
            }

            // status row: time, edited mark, sent mark
            Row {
                spacing: 4
                Text {
                    text: MessageFormat.formatTime(root.createdAt)
                    color: AppTheme.mutedText
                    font.pixelSize: 10
                    anchors.verticalCenter: parent.verticalCenter
                }
                Icon {
                    visible: root.isEdited
                    name: "edit"; size: 10; strokeWidth: 2.4
                    color: AppTheme.mutedText
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    visible: root.isEdited
                    text: "изменено"
                    color: AppTheme.mutedText
                    font.pixelSize: 9
                    font.italic: true
                    anchors.verticalCenter: parent.verticalCenter
                }
                Icon {
                    visible: root.isMe
                    name: "double-check"; size: 14; strokeWidth: 2.2
                    color: AppTheme.accent
                    anchors.verticalCenter: parent.verticalCenter
                }
            }

            // reactions: one chip per emoji, in order of first use
            Flow {
                id: chips
                visible: root.reactionGroups.length > 0
                // as wide as the chips in one line, wrapping only when the bubble is full
                property real naturalWidth: {
                    let w = 0
                    for (let i = 0; i < chipRepeater.count; ++i) {
                        const chip = chipRepeater.itemAt(i)
                        if (chip) w += chip.implicitWidth + (i > 0 ? spacing : 0)
                    }
                    return w
                }
                width: Math.min(naturalWidth, root.innerMax)
                spacing: 5
                topPadding: 1
                Repeater {
                    id: chipRepeater
                    model: root.reactionGroups
                    delegate: AbstractButton {
                        id: chip
                        required property var modelData
                        focusPolicy: Qt.StrongFocus
                        implicitWidth: chipRow.implicitWidth + 16
                        implicitHeight: chipRow.implicitHeight + 8
                        Accessible.role: Accessible.Button
                        Accessible.name: modelData.emoji + " " + modelData.count
                        Accessible.onPressAction: clicked()
                        Keys.onReturnPressed: clicked()
                        Keys.onSpacePressed: clicked()
                        onClicked: root.reactionTapped(modelData.emoji)
                        ToolTip.visible: hovered
                        ToolTip.text: modelData.nicks.join(", ")
                        ToolTip.delay: 500
                        background: Rectangle {
                            radius: 13
                            color: chip.down ? AppTheme.raised : AppTheme.surface
                            border.color: chip.visualFocus ? AppTheme.accent : "#26FFD000"
                        }
                        contentItem: Item {
                            Row {
                                id: chipRow
                                anchors.centerIn: parent
                                spacing: 4
                                Text {
                                    text: chip.modelData.emoji
                                    font.family: AppTheme.emojiFamily
                                    font.pixelSize: 13
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                Text {
                                    text: chip.modelData.count
                                    color: AppTheme.secondaryText
                                    font.pixelSize: 10
                                    font.weight: Font.Bold
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: deletedView
        Row {
            spacing: 6
            Icon { name: "delete"; size: 14; color: AppTheme.mutedText; anchors.verticalCenter: parent.verticalCenter }
            Text {
                text: "Сообщение удалено"
                color: AppTheme.mutedText
                font.pixelSize: 14
                font.italic: true
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    Component {
        id: textView
        Item {
            // the natural width of the text, so short messages get narrow bubbles (a text
            // edit's implicit width is its unwrapped width, whatever width it is given)
            implicitWidth: Math.min(edit.implicitWidth + 2, root.innerMax)
            implicitHeight: edit.implicitHeight
            TextEdit {
                id: edit
                width: parent.width
                wrapMode: TextEdit.Wrap
                readOnly: true
                selectByMouse: true
                persistentSelection: false
                textFormat: TextEdit.RichText
                text: MessageFormat.messageHtml(root.content)
                onLinkActivated: (link) => root.linkOpened(link)
                color: AppTheme.text
                selectionColor: AppTheme.withOpacity(AppTheme.accent, 40)
                selectedTextColor: AppTheme.text
                font.pixelSize: 15
                Accessible.role: Accessible.StaticText
                Accessible.name: root.content
                HoverHandler {
                    cursorShape: edit.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.IBeamCursor
                }
            }
        }
    }

    Component {
        id: mediaView
        MessageMedia {
            url: root.mediaUrl
            isGif: root.kind === MessageFormat.Gif
            maxWidth: root.innerMax
            onOpened: root.imageOpened(root.mediaUrl)
        }
    }

    Component {
        id: fileView
        MessageFileCard {
            name: root.fileName ? root.fileName : "Файл"
            sizeText: MessageFormat.formatFileSize(root.fileSize)
            iconName: root.isVideo ? "video" : root.isAudio ? "audio" : "file"
            maxWidth: root.innerMax
            onOpened: root.fileOpened()
        }
    }
}
