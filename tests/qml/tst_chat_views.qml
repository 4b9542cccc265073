import QtQuick
import QtQuick.Templates as T
import QtTest
import Zelto

// The chat's views: the composer's keys and focus, the message menu's emoji strip at wide and
// narrow widths, a notice raised while a dialog is open or over the composer.
TestCase {
    id: testCase
    name: "ChatViews"
    when: windowShown
    visible: true
    width: 800
    height: 700

    Component { id: signalSpy; SignalSpy {} }
    Component {
        id: composerComponent
        Item {
            id: composerBox
            property string room
            property alias controller: chat
            property alias input: input
            width: 600
            height: 300
            ChatScreenController { id: chat; roomCode: composerBox.room }
            MessageInput {
                id: input
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                controller: chat
            }
        }
    }
    Component { id: menuComponent; MessageMenuSheet {} }
    Component { id: boxComponent; Item {} }
    Component { id: noticeComponent; NoticeHost {} }
    Component {
        id: dialogComponent
        ChatConfirmDialog {
            iconName: "exit"
            title: "Выйти из чата?"
            message: "Вы перестанете получать сообщения из этого чата."
            confirmLabel: "Выйти"
        }
    }
    Component { id: chatComponent; ChatScreen { width: 400; height: 640 } }
    Component { id: bubbleComponent; MessageBubble { width: 400; nick: "Ann"; content: "hi" } }
    Component {
        id: clickAreaComponent
        MouseArea { anchors.fill: parent }
    }

    function cleanup() {
        Notices.hideCurrent()
    }

    // A composer for a room of its own (drafts are kept per room) with the field focused.
    function makeComposer(room) {
        const box = createTemporaryObject(composerComponent, testCase, { room: room })
        verify(box)
        const field = findChild(box.input, "composerField")
        field.forceActiveFocus()
        verify(field.activeFocus)
        return { box: box, field: field, chat: box.controller,
                 sends: createTemporaryObject(signalSpy, testCase,
                                              { target: box.controller, signalName: "sendFinished" }) }
    }

    function test_enterKeys_data() {
        return [
            { tag: "Enter sends", text: "hi", key: Qt.Key_Return, mods: Qt.NoModifier, sends: 1, field: "" },
            { tag: "keypad Enter sends", text: "hi", key: Qt.Key_Enter, mods: Qt.KeypadModifier, sends: 1, field: "" },
            { tag: "Shift+Enter breaks the line", text: "hi", key: Qt.Key_Return, mods: Qt.ShiftModifier, sends: 0, field: "hi\n" },
            { tag: "Enter on blank text", text: "  ", key: Qt.Key_Return, mods: Qt.NoModifier, sends: 0, field: "  " },
        ]
    }

    function test_enterKeys(data) {
        const c = makeComposer("enter-" + data.tag)
        for (const ch of data.text)
            keyClick(ch)
        compare(c.chat.composerText, data.text)
        keyClick(data.key, data.mods)
        compare(c.sends.count, data.sends)
        // a send empties the field (one that fails waits below the list for a retry, its text is
        // not given back), and the Enter that sent added no line break
        compare(c.field.text, data.field)
        verify(c.field.activeFocus)
    }

    // Clicking "Отправить" keeps the keyboard in the field: what is typed next lands there.
    function test_sendClickKeepsFocus() {
        const c = makeComposer("click-send")
        keyClick("a")
        const send = findChild(c.box.input, "sendButton")
        verify(send.enabled)
        mouseClick(send)
        compare(c.sends.count, 1)
        verify(c.field.activeFocus)
        verify(!send.activeFocus)
        compare(c.field.text, "")
        keyClick("b")
        compare(c.field.text, "b")
        // the add button does not take the focus from the field either
        mouseClick(findChild(c.box.input, "addButton"))
        keyClick(Qt.Key_Escape) // closes the attachment menu
        tryVerify(() => c.field.activeFocus)
    }

    // Every one of the eight emoji lies whole inside the menu at any window width.
    function test_reactionStripShowsAll_data() {
        return [
            { tag: "1280", width: 1280, columns: 8 },
            { tag: "800", width: 800, columns: 8 },
            { tag: "360", width: 360, columns: 4 },
            { tag: "320", width: 320, columns: 4 },
        ]
    }

    function test_reactionStripShowsAll(data) {
        const box = createTemporaryObject(boxComponent, testCase, { width: data.width, height: 700 })
        const menu = createTemporaryObject(menuComponent, testCase, { parent: box })
        menu.open()
        tryCompare(menu, "opened", true)
        const content = menu.contentItem
        const rows = new Set()
        for (let i = 0; i < 8; ++i) {
            const cell = findChild(content, "reaction" + i)
            verify(cell, "cell " + i)
            verify(cell.visible)
            const at = cell.mapToItem(content, 0, 0)
            verify(at.x >= 0, "cell " + i + " starts left of the menu")
            verify(at.x + cell.width <= content.width + 0.5,
                   "cell " + i + " ends at " + (at.x + cell.width) + ", past " + content.width)
            // and nothing between the cell and the menu cuts it
            for (let p = cell.parent; p && p !== content; p = p.parent) {
                if (p.clip) {
                    const inP = cell.mapToItem(p, 0, 0)
                    verify(inP.x >= 0 && inP.x + cell.width <= p.width + 0.5, "cell " + i + " clipped")
                }
            }
            rows.add(Math.round(at.y))
        }
        compare(rows.size, 8 / data.columns)
        // the menu stays inside the window
        verify(menu.x >= 0 && menu.x + menu.width <= data.width)
        menu.close()
    }

    // A notice raised while a modal dialog is open is drawn above the dialog's dimming, in its own
    // colour; with no dialog open the notice layer lets clicks through to the page.
    function test_noticeAboveDialogDimming() {
        const host = createTemporaryObject(noticeComponent, testCase)
        const page = createTemporaryObject(clickAreaComponent, testCase)
        const clicks = createTemporaryObject(signalSpy, testCase, { target: page, signalName: "clicked" })
        const dialog = createTemporaryObject(dialogComponent, testCase)
        dialog.open()
        tryCompare(dialog, "opened", true)

        Notices.show("Пользователь не найден", "#FF4D5A", "", 60000)
        const card = findChild(host, "noticeCard")
        verify(card)
        tryCompare(card, "opacity", 1)
        const at = card.mapToItem(testCase, 6, card.height / 2)
        tryVerify(() => {
            const image = grabImage(testCase)
            const c = image.pixel(Math.round(at.x), Math.round(at.y))
            return Math.abs(c.r - 1.0) < 0.03 && Math.abs(c.g - 0x4D / 255) < 0.03
                   && Math.abs(c.b - 0x5A / 255) < 0.03
        }, 2000, "the notice is darkened by the dialog's dimming")

        dialog.close()
        tryCompare(dialog, "visible", false)
        mouseClick(testCase, 100, 100)
        compare(clicks.count, 1)
    }

    // A notice over an open chat (a send that failed) floats above the composer instead of
    // covering it; once the chat is gone, it is back at the window's bottom.
    function test_noticeAboveComposer() {
        const host = createTemporaryObject(noticeComponent, testCase)
        const screen = createTemporaryObject(chatComponent, testCase,
                                             { roomCode: "notice", width: testCase.width,
                                               height: testCase.height })
        verify(screen)
        const composerField = findChild(screen, "composerField")
        verify(composerField)
        const card = findChild(host, "noticeCard")
        Notices.show("Произошла ошибка: Сервер Zelto недоступен: соединение отклонено",
                     "#E6F44336", "", 60000)
        tryCompare(card, "opacity", 1)
        // the composer's top: its field's frame lies inside it
        let composer = composerField
        while (composer.parent !== screen)
            composer = composer.parent
        const composerTop = composer.mapToItem(testCase, 0, 0).y
        tryVerify(() => card.mapToItem(testCase, 0, card.height).y <= composerTop, 2000,
                  "the notice's bottom " + card.mapToItem(testCase, 0, card.height).y
                  + " reaches into the composer at " + composerTop)
        verify(card.mapToItem(testCase, 0, 0).y >= 0)

        screen.destroy()
        tryVerify(() => Math.abs(card.mapToItem(testCase, 0, card.height).y
                                 - (testCase.height - AppTheme.noticeMargin)) < 0.5, 2000,
                  "the notice did not come back to the bottom")
    }

    // The frosted sheets and dialogs of a chat, made the first time they are asked for, blur the
    // page behind them: each is given the page's backdrop, not left without one.
    function test_sheetsMadeOnFirstUseBlurThePage_data() {
        return [
            { tag: "room menu", make: "roomMenuPopup" },
            { tag: "clear dialog", make: "clearDialogPopup" },
            { tag: "leave dialog", make: "leaveDialogPopup" },
            { tag: "delete room dialog", make: "deleteRoomDialogPopup" },
            { tag: "delete dialog", make: "deleteDialogPopup" },
            { tag: "gif search", make: "gifSheet" },
        ]
    }
    function test_sheetsMadeOnFirstUseBlurThePage(data) {
        const screen = createTemporaryObject(chatComponent, testCase, { roomCode: "blur" })
        verify(screen)
        const popup = screen[data.make]()
        verify(popup)
        verify(popup.backdrop !== null, data.tag + " has no backdrop to blur")
        compare(popup.backdrop, screen.pageBackdrop)
    }

    // Escape in a chat goes back like the back button; with a sheet open it only closes the sheet.
    function test_escapeGoesBack() {
        const screen = createTemporaryObject(chatComponent, testCase, { roomCode: "esc" })
        verify(screen)
        Navigator.push("/chat", "esc")
        const pops = createTemporaryObject(signalSpy, testCase, { target: Navigator, signalName: "popped" })
        findChild(screen, "composerField").forceActiveFocus()

        screen.showRoomMenu()
        tryVerify(() => findChild(screen, "composerField").activeFocus === false)
        keyClick(Qt.Key_Escape)
        compare(pops.count, 0)

        findChild(screen, "composerField").forceActiveFocus()
        keyClick(Qt.Key_Escape)
        compare(pops.count, 1)
    }

    // In a run of one author's messages, the name heads the first and the avatar stands by the
    // last; own messages show neither.
    function test_bubbleInRun_data() {
        return [
            { tag: "alone", isMe: false, startsRun: true, endsRun: true, header: true, avatar: true },
            { tag: "first of a run", isMe: false, startsRun: true, endsRun: false, header: true, avatar: false },
            { tag: "middle", isMe: false, startsRun: false, endsRun: false, header: false, avatar: false },
            { tag: "last", isMe: false, startsRun: false, endsRun: true, header: false, avatar: true },
            { tag: "own", isMe: true, startsRun: true, endsRun: true, header: false, avatar: false },
        ]
    }

    function test_bubbleInRun(data) {
        const bubble = createTemporaryObject(bubbleComponent, testCase,
                                             { isMe: data.isMe, startsRun: data.startsRun, endsRun: data.endsRun })
        compare(findChild(bubble, "senderHeader").visible, data.header)
        compare(findChild(bubble, "bubbleAvatar").visible, data.avatar)
    }
}
