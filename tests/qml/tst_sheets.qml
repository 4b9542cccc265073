import QtQuick
import QtTest
import Zelto

// Panels over the page. The bottom sheet sits on the window's bottom edge whatever happens to
// its content: content that grows after the sheet opened, a sheet opened again after its content
// changed, and a window resized while it is shown. A dialog with a field keeps it through a
// click beside the dialog. A dialog made on first use: nothing before it is asked for, open when
// asked, kept (and closing as usual) after.
TestCase {
    id: testCase
    name: "Sheets"
    when: windowShown
    visible: true
    width: 400
    height: 600

    Component {
        id: sheetComponent
        BottomSheet {
            contentItem: Rectangle { implicitHeight: 40; color: "red" }
        }
    }

    function bottomGap(sheet) {
        return sheet.parent.height - (sheet.y + sheet.height)
    }

    function test_sheetStaysOnBottomEdge() {
        const sheet = createTemporaryObject(sheetComponent, testCase)
        verify(sheet)
        sheet.open()
        tryVerify(() => sheet.opened)
        compare(bottomGap(sheet), 0)

        // the content grows while the sheet is shown (a picture or a new name arrives)
        sheet.contentItem.implicitHeight = 300
        tryCompare(sheet, "height", 300 + sheet.topPadding + sheet.bottomPadding)
        compare(bottomGap(sheet), 0)

        sheet.close()
        tryVerify(() => !sheet.visible)
        // changed while closed, then opened again: the whole sheet is on screen
        sheet.contentItem.implicitHeight = 120
        sheet.open()
        tryVerify(() => sheet.opened)
        compare(bottomGap(sheet), 0)
        verify(sheet.y >= 0)

        // and it follows the window's height
        testCase.Window.window.height = 500
        tryCompare(sheet.parent, "height", 500)
        compare(bottomGap(sheet), 0)
        testCase.Window.window.height = 600
    }

    Component { id: messageMenuComponent; MessageMenuSheet {} }
    Component { id: gifSheetComponent; GifSearchBottomSheet {} }

    // Where the sheet's drawing is, against where it rests.
    function drawnBelowRest(sheet) {
        return sheet.contentItem.mapToItem(testCase, 0, 0).y - (sheet.y + sheet.topPadding)
    }

    // The message menu and the GIF sheet slide in from the bottom edge like the other sheets
    // (the sheet itself stays where it rests; its drawing moves), and they rest where they
    // belong whatever happened before: a menu opened for a message with more entries than the
    // last one, a window resized while they are shown or before they open again.
    function test_chatSheetsSlideInAndRest_data() {
        return [
            { tag: "message menu", component: messageMenuComponent, gap: 10 },
            { tag: "GIF search", component: gifSheetComponent, gap: 0 },
        ]
    }

    function test_chatSheetsSlideInAndRest(data) {
        const sheet = createTemporaryObject(data.component, testCase)
        verify(sheet)
        const isMenu = data.component === messageMenuComponent
        if (isMenu)
            sheet.entries = MessageFormat.menuEntries(false, "text")
        sheet.open()
        // it starts out of sight below the window's bottom edge, and comes up
        const start = drawnBelowRest(sheet)
        verify(start >= sheet.height + data.gap - 1, "it starts only " + start + " below its place")
        let gaps = []
        tryVerify(() => { gaps.push(bottomGap(sheet)); return sheet.opened })
        verify(gaps.every((g) => Math.abs(g - data.gap) < 0.5), "the sheet moved: gaps " + gaps)
        tryVerify(() => Math.abs(drawnBelowRest(sheet)) < 0.5)
        const firstHeight = sheet.height

        // the window grows while the sheet is shown
        testCase.Window.window.height = 700
        tryCompare(sheet.parent, "height", 700)
        compare(bottomGap(sheet), data.gap)

        sheet.close()
        tryVerify(() => !sheet.visible)
        // opened again for an own message (more entries), in a smaller window
        if (isMenu)
            sheet.entries = MessageFormat.menuEntries(true, "text")
        testCase.Window.window.height = 560
        tryCompare(sheet.parent, "height", 560)
        sheet.open()
        tryVerify(() => sheet.opened)
        verify(Math.abs(sheet.height - firstHeight) > 1, "the sheet's height did not change")
        compare(bottomGap(sheet), data.gap)
        verify(sheet.y >= 0)
        tryVerify(() => Math.abs(drawnBelowRest(sheet)) < 0.5)
        sheet.close()
        tryVerify(() => !sheet.visible)
        testCase.Window.window.height = 600
    }

    Component {
        id: dialogComponent
        RoomsGlassDialog {
            title: "Присоединиться"
            confirmText: "Войти"
        }
    }

    function test_dialogClickOutside_data() {
        return [
            { tag: "with a field stays", hasField: true, staysOpen: true },
            { tag: "without a field closes", hasField: false, staysOpen: false },
        ]
    }

    function test_dialogClickOutside(data) {
        const dialog = createTemporaryObject(dialogComponent, testCase, { hasField: data.hasField })
        verify(dialog)
        dialog.open()
        tryVerify(() => dialog.opened)
        if (data.hasField) {
            dialog.field.text = "myroom"
        }
        mouseClick(testCase, 4, 4) // the dimmed page beside the dialog
        if (data.staysOpen) {
            wait(50)
            verify(dialog.visible)
            compare(dialog.field.text, "myroom")
        } else {
            tryVerify(() => !dialog.visible)
        }
    }

    // As the rooms screen holds its dialogs: made when first asked for, then kept.
    Component {
        id: firstUseComponent
        Item {
            property bool asked: false
            readonly property alias loader: loader
            FirstUseLoader {
                id: loader
                wanted: parent.asked
                sourceComponent: Item {
                    readonly property alias dialog: dialog
                    RoomsGlassDialog {
                        id: dialog
                        visible: loader.wanted
                        title: "Присоединиться"
                        confirmText: "Войти"
                    }
                }
            }
        }
    }

    function test_dialogMadeOnFirstUse_data() {
        return [
            { tag: "asked later", askedAtStart: false },
            { tag: "asked from the start", askedAtStart: true },
        ]
    }

    function test_dialogMadeOnFirstUse(data) {
        const host = createTemporaryObject(firstUseComponent, testCase, { asked: data.askedAtStart })
        verify(host)
        if (!data.askedAtStart) {
            wait(30)
            compare(host.loader.item, null, "made before it was asked for")
            host.asked = true
        }
        tryVerify(() => host.loader.item && host.loader.item.dialog.opened)
        const made = host.loader.item
        host.asked = false
        // it closes like a dialog that always existed, and stays made for the next time
        tryVerify(() => !made.dialog.visible)
        compare(host.loader.item, made)
        host.asked = true
        tryVerify(() => made.dialog.opened)
        compare(host.loader.item, made)
    }
}
