import QtQuick
import QtTest
import Zelto

// Panels over the page. The bottom sheet sits on the window's bottom edge whatever happens to
// its content: content that grows after the sheet opened, a sheet opened again after its content
// changed, and a window resized while it is shown. A dialog with a field keeps it through a
// click beside the dialog.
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
}
