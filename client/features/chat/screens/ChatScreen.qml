import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import QtQuick.Window
import Zelto

// One room: the frosted title bar, the message list (oldest at the top) with its empty, loading
// and error views, and the composer. ChatScreenController decides; this view draws, scrolls and
// opens the sheets and dialogs.
FocusScope {
    id: root

    objectName: "chatScreen"
    property string roomCode
    readonly property alias controller: chat

    Accessible.role: Accessible.Pane
    Accessible.name: "Чат"

    // Escape leaves the chat like the back button (an open sheet or dialog takes it first).
    Keys.onEscapePressed: (event) => { event.accepted = true; root.goBack() }
    function goBack() { Navigator.pop() }

    // A notice floats above the composer (and the reply bar over it), not over them.
    readonly property real noticeClearance: visible ? composer.height + replyBar.height : 0
    onNoticeClearanceChanged: Notices.reserveBottom(root, noticeClearance)
    Component.onCompleted: Notices.reserveBottom(root, noticeClearance)

    // What the frosted panels blur, for the menus and dialogs made on first use: inside their
    // components a plain "backdrop" would name the panel's own property.
    readonly property alias pageBackdrop: backdrop

    ChatScreenController {
        id: chat
        roomCode: root.roomCode
        window: root.Window.window
    }

    // Openers for the menus and dialogs (also used by the screenshot gallery).
    function showRoomMenu() { root.roomMenuPopup().open() }
    function showClearDialog() { root.clearDialogPopup().open() }
    function showLeaveDialog() { root.leaveDialogPopup().open() }
    function showDeleteRoomDialog() { root.deleteRoomDialogPopup().open() }
    function showMessageMenu(row) {
        const item = list.itemAtIndex(row)
        if (item) root.messageMenuPopup().openFor(item)
    }
    function showEditDialog(messageId, text) { root.editDialogPopup().openFor(messageId, text) }
    function showDeleteDialog(messageId) { root.deleteDialogPopup().openFor(messageId) }
    function replyTo(messageId) { chat.replyToMessage(messageId) }
    function showAttachmentMenu() { composer.openAttachments() }
    function showGifSearch(text) {
        gifSheet().open()
        if (text) gifSheet().searchNow(text)
    }
    function closePopups() {
        for (const l of [roomMenuLoader, clearDialogLoader, leaveDialogLoader,
                         deleteRoomDialogLoader, messageMenuLoader, editDialogLoader,
                         deleteDialogLoader, gifSheetLoader, fullScreenLoader])
            if (l.item) l.item.popup.close()
        composer.closeAttachments()
    }

    // Menus, dialogs, sheets, pickers and pages that most visits never open are made the first
    // time they are needed, which keeps opening a room quick and its memory small (unopened,
    // the menus and dialogs alone came to a few MB).
    function made(loader) { loader.active = true; return loader.item.popup }
    function roomMenuPopup() { return made(roomMenuLoader) }
    function clearDialogPopup() { return made(clearDialogLoader) }
    function leaveDialogPopup() { return made(leaveDialogLoader) }
    function deleteRoomDialogPopup() { return made(deleteRoomDialogLoader) }
    function messageMenuPopup() { return made(messageMenuLoader) }
    function editDialogPopup() { return made(editDialogLoader) }
    function deleteDialogPopup() { return made(deleteDialogLoader) }
    function gifSheet() { return made(gifSheetLoader) }
    function fullScreenPage() { return made(fullScreenLoader) }
    function cameraPage() { return made(cameraLoader) }
    function fileDialog() { return made(fileDialogLoader) }
    function imageDialog() { return made(imageDialogLoader) }

    // Everything that the frosted bars blur: the page with its glows (opaque) and the list.
    Item {
        id: backdrop
        anchors.fill: parent

        AeroBackground { anchors.fill: parent }

        ListView {
            id: list
            objectName: "messageList"
            anchors.fill: parent
            visible: chat.area === ChatScreenController.List || chat.pendingSends.length > 0
            model: chat.messages
            topMargin: titleBar.height + 8
            bottomMargin: composer.height + replyBar.height + 8
            // Rows beyond the screen are made ahead only after the list has first been drawn,
            // so that opening a room makes just the rows it shows.
            property bool drawnOnce: false
            cacheBuffer: drawnOnce ? 800 : 0
            boundsBehavior: Flickable.StopAtBounds
            reuseItems: false
            Accessible.role: Accessible.List
            Accessible.name: "Сообщения"
            ScrollBar.vertical: ThemedScrollBar {}

            // a heading over each day's messages: "Сегодня", "Вчера", "12 декабря"
            section.property: "day"
            section.criteria: ViewSection.FullString
            section.delegate: DaySeparator {
                required property string section
                width: list.width
                label: MessageFormat.dayLabel(section)
            }

            delegate: MessageBubble {
                id: bubbleDelegate
                width: ListView.view.width
                isMe: chat.userId !== 0 && model.userId === chat.userId
                messageId: model.id
                nick: model.nick
                type: model.type
                content: model.content
                fileUrl: model.fileUrl
                fileName: model.fileName
                fileSize: model.fileSize
                createdAt: model.createdAt
                reactions: model.reactions
                isEdited: model.isEdited
                isVideo: model.isVideo
                isAudio: model.isAudio
                displayAvatar: model.displayAvatar
                replyNick: model.replyNick
                replyText: model.replyText
                // a run of one author's messages stands closer together
                startsRun: { chat.messages.revision; return chat.messages.startsRun(index) }
                endsRun: { chat.messages.revision; return chat.messages.endsRun(index) }
                bottomSpace: endsRun ? 6 : 0
                onLinkOpened: (url) => chat.openLink(url)
                onMenuRequested: root.messageMenuPopup().openFor(bubbleDelegate)
                onReactionTapped: (emoji) => chat.react(messageId, emoji)
                onImageOpened: (url) => root.fullScreenPage().show(url)
                onFileOpened: chat.openFile(fileUrl)
            }

            // Older history: reaching the top asks for the page before the first row. Rows put in
            // front of the visible ones shift the content's origin, not the rows on screen, so the
            // view stays where the user was.
            header: Item {
                width: ListView.view.width
                height: chat.isLoadingOlder ? 44 : 0
                Spinner {
                    anchors.centerIn: parent
                    size: 24
                    visible: chat.isLoadingOlder
                    running: visible
                }
            }
            function loadOlderAtTop() {
                if (drawnOnce && !stickToEnd && !glide.running && atYBeginning && chat.hasOlder
                        && !chat.isLoadingOlder && count > 0)
                    chat.loadOlder()
            }
            onContentYChanged: {
                // the user scrolled: the row held through an insertion in front is let go
                if (heldRow !== null && !followingHeldRow && heldRow.y - contentY !== heldOffset)
                    heldRow = null
                // a wheel turn does not always start a "movement": scrolling well away from the
                // end lets go of it too
                if (stickToEnd && !glide.running && contentY < endY() - 40)
                    stickToEnd = false
                loadOlderAtTop()
            }
            onAtYBeginningChanged: loadOlderAtTop()

            // Rows put in front of the first one while the view is at its very top would push
            // the rows on screen down, since the view keeps its start in sight: the row in the
            // middle of the view is held where it was instead. The view follows that row each
            // time the layout moves it, until the user scrolls.
            property Item heldRow: null
            property real heldOffset: 0
            property bool followingHeldRow: false
            function holdRowInView() {
                heldRow = null
                if (count === 0 || stickToEnd)
                    return
                const row = indexAt(width / 2, contentY + height / 2)
                if (row < 0)
                    return
                const item = itemAtIndex(row)
                if (item === null)
                    return
                heldOffset = item.y - contentY
                heldRow = item
            }
            function followHeldRow() {
                if (heldRow === null)
                    return
                const y = heldRow.y - heldOffset
                if (contentY === y)
                    return
                followingHeldRow = true
                contentY = y
                followingHeldRow = false
            }
            Connections {
                target: chat.messages
                function onRowsAboutToBeInserted(parent, first, last) {
                    if (first === 0)
                        list.holdRowInView()
                }
            }
            Connections {
                target: list.heldRow
                function onYChanged() { list.followHeldRow() }
            }

            // The user's sends on their way, below the newest message.
            footer: Column {
                width: ListView.view.width
                Repeater {
                    model: chat.pendingSends
                    delegate: PendingBubble {
                        required property var modelData
                        width: parent.width
                        localId: modelData.localId
                        kind: modelData.kind
                        text: modelData.text
                        fileName: modelData.fileName
                        progress: modelData.progress
                        failed: modelData.failed
                        sent: modelData.sent
                        error: modelData.error
                        onRetry: chat.retrySend(localId)
                        onCancel: chat.cancelSend(localId)
                    }
                }
            }
            property int pendingCount: chat.pendingSends.length
            onPendingCountChanged: if (pendingCount > 0) Qt.callLater(scrollToEnd, true)

            NumberAnimation {
                id: glide
                target: list
                property: "contentY"
                duration: 300
                easing.type: Easing.OutCubic
                onFinished: list.jumpToEnd()
            }

            // Stays at the end while rows settle their heights after a scroll to the bottom
            // (pictures, wrapped text), until the user scrolls.
            property bool stickToEnd: false
            onMovementStarted: stickToEnd = false
            onContentHeightChanged: if (stickToEnd && !glide.running) Qt.callLater(jumpToEnd)
            onHeightChanged: if (stickToEnd && !glide.running) Qt.callLater(jumpToEnd)

            // The lowest content position, with the room kept for the composer.
            function endY() {
                return Math.max(originY - topMargin, originY + contentHeight + bottomMargin - height)
            }
            function jumpToEnd() {
                positionViewAtEnd() // makes the last rows, so the height below is exact
                contentY = endY()
            }
            function scrollToEnd(animated) {
                stickToEnd = true
                forceLayout()
                glide.stop()
                if (!animated) {
                    jumpToEnd()
                    return
                }
                glide.from = contentY
                glide.to = endY()
                glide.start()
            }
        }

        // the message area's other views
        Item {
            anchors.fill: parent
            anchors.topMargin: titleBar.height
            anchors.bottomMargin: composer.height

            GlassLoading {
                anchors.centerIn: parent
                visible: chat.area === ChatScreenController.Loading
            }
            EmptyChatState {
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 360)
                visible: chat.area === ChatScreenController.Empty && chat.pendingSends.length === 0
            }
            ChatErrorState {
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 380)
                visible: chat.area === ChatScreenController.Error
                errorText: chat.errorText
                onRetry: chat.retry()
            }
        }
    }

    Connections {
        target: chat
        function onScrollToBottom(animated) { list.scrollToEnd(animated) }
    }
    Connections {
        target: list.visible && !list.drawnOnce ? root.Window.window : null
        function onFrameSwapped() { list.drawnOnce = true }
    }

    ChatTitleBar {
        id: titleBar
        anchors.left: parent.left
        anchors.right: parent.right
        backdrop: backdrop
        controller: chat
        onBack: root.goBack()
        onMenu: root.roomMenuPopup().open()
    }

    ReplyBar {
        id: replyBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: composer.top
        visible: chat.replyTo.id !== undefined
        height: visible ? implicitHeight : 0
        nick: visible ? chat.replyTo.nick : ""
        text: visible ? chat.replyTo.text : ""
        onCancel: chat.cancelReply()
    }

    MessageInput {
        id: composer
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        backdrop: backdrop
        controller: chat
        focus: true
        onGifRequested: root.gifSheet().open()
        onPhotoRequested: root.imageDialog().open()
        onCameraRequested: root.cameraPage().start()
        onFileRequested: root.fileDialog().open()
    }

    // files dropped on the chat are sent like picked ones
    DropArea {
        anchors.fill: parent
        keys: ["text/uri-list"]
        onDropped: (drop) => {
            if (drop.hasUrls && chat.sendUrls(drop.urls))
                drop.acceptProposedAction()
        }
    }

    Loader {
        id: roomMenuLoader
        anchors.fill: parent
        active: false
        sourceComponent: Item {
            readonly property alias popup: roomMenu
            RoomMenuSheet {
                id: roomMenu
                backdrop: root.pageBackdrop
                entries: chat.menuEntries
                onChosen: (action) => {
                    if (action === "leave") root.leaveDialogPopup().open()
                    else if (action === "clear") root.clearDialogPopup().open()
                    else if (action === "delete") root.deleteRoomDialogPopup().open()
                }
            }
        }
    }

    Loader {
        id: clearDialogLoader
        anchors.fill: parent
        active: false
        sourceComponent: Item {
            readonly property alias popup: clearDialog
            ChatConfirmDialog {
                id: clearDialog
                backdrop: root.pageBackdrop
                iconName: "brush"
                title: "Очистить переписку?"
                message: "Все сообщения будут удалены безвозвратно."
                confirmLabel: "Очистить"
                onConfirmed: chat.confirmClear()
            }
        }
    }

    Loader {
        id: leaveDialogLoader
        anchors.fill: parent
        active: false
        sourceComponent: Item {
            readonly property alias popup: leaveDialog
            ChatConfirmDialog {
                id: leaveDialog
                backdrop: root.pageBackdrop
                iconName: "exit"
                title: "Выйти из чата?"
                message: "Вы перестанете получать сообщения из этого чата."
                confirmLabel: "Выйти"
                onConfirmed: chat.confirmLeave()
            }
        }
    }

    Loader {
        id: deleteRoomDialogLoader
        anchors.fill: parent
        active: false
        sourceComponent: Item {
            readonly property alias popup: deleteRoomDialog
            ChatConfirmDialog {
                id: deleteRoomDialog
                backdrop: root.pageBackdrop
                iconName: "delete-forever"
                title: "Удалить и закрыть чат?"
                message: "Чат будет полностью удалён, включая все сообщения."
                confirmLabel: "Удалить"
                onConfirmed: chat.confirmDeleteRoom()
            }
        }
    }

    Loader {
        id: messageMenuLoader
        anchors.fill: parent
        active: false
        sourceComponent: Item {
            readonly property alias popup: messageMenu
            MessageMenuSheet {
                id: messageMenu
                onReaction: (messageId, emoji) => chat.react(messageId, emoji)
                onCopy: (text) => chat.copyText(text)
                onEdit: (messageId, text) => root.editDialogPopup().openFor(messageId, text)
                onRemove: (messageId) => root.deleteDialogPopup().openFor(messageId)
                onReply: (messageId) => {
                    chat.replyToMessage(messageId)
                    composer.forceActiveFocus()
                }
            }
        }
    }

    Loader {
        id: editDialogLoader
        anchors.fill: parent
        active: false
        sourceComponent: Item {
            readonly property alias popup: editDialog
            EditMessageDialog {
                id: editDialog
                onSaved: (messageId, text) => chat.editMessage(messageId, text)
            }
        }
    }

    Loader {
        id: deleteDialogLoader
        anchors.fill: parent
        active: false
        sourceComponent: Item {
            readonly property alias popup: deleteDialog
            DeleteMessageDialog {
                id: deleteDialog
                backdrop: root.pageBackdrop
                onConfirmedFor: (messageId) => chat.deleteMessage(messageId)
            }
        }
    }

    Loader {
        id: gifSheetLoader
        active: false
        sourceComponent: Item {
            readonly property alias popup: sheet
            GifSearchBottomSheet {
                id: sheet
                backdrop: root.pageBackdrop
                onSelected: (url) => { chat.sendGif(url); sheet.close() }
            }
        }
    }
    Loader {
        id: fileDialogLoader
        active: false
        sourceComponent: Item {
            readonly property alias popup: dialog
            FileDialog {
                id: dialog
                title: "Файл"
                fileMode: FileDialog.OpenFile
                onAccepted: chat.filePicked([selectedFile])
            }
        }
    }
    Loader {
        id: imageDialogLoader
        active: false
        sourceComponent: Item {
            readonly property alias popup: dialog
            FileDialog {
                id: dialog
                title: "Фото"
                fileMode: FileDialog.OpenFile
                nameFilters: ["Изображения (*.jpg *.jpeg *.png *.webp *.bmp *.gif *.heic *.heif *.avif)"]
                onAccepted: chat.imagePicked(selectedFile, false)
            }
        }
    }
    Loader {
        id: cameraLoader
        active: false
        sourceComponent: Item {
            readonly property alias popup: page
            CameraCapturePage {
                id: page
                onCaptured: (url) => chat.imagePicked(url, true)
                onFailed: chat.cameraFailed()
                onNoCamera: chat.cameraMissing()
            }
        }
    }
    Loader {
        id: fullScreenLoader
        active: false
        sourceComponent: Item {
            readonly property alias popup: page
            FullScreenImagePage { id: page }
        }
    }
}
