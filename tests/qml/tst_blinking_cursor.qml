import QtQuick
import QtTest
import Zelto

// The fields' text cursor: it blinks while the user works, rests solid after a quiet spell (no
// more frames), wakes on typing and on a cursor move, and is hidden while the window is inactive
// or the field has no focus.
TestCase {
    id: testCase
    name: "BlinkingCursor"
    when: windowShown
    visible: true
    width: 400
    height: 200

    Component {
        id: fieldComponent
        TextInput {
            width: 300
            height: 40
            property alias cursor: cursor
            BlinkingCursor {
                id: cursor
                restAfter: 400
                flashTime: 60
                windowActive: true
            }
        }
    }

    function init() {
        testCase.forceActiveFocus()
    }

    function test_blinksThenRestsAndWakes() {
        const field = createTemporaryObject(fieldComponent, testCase)
        const cursor = field.cursor
        verify(!cursor.shown)
        verify(!cursor.blinking)

        field.forceActiveFocus()
        verify(cursor.shown && cursor.visible)
        verify(cursor.blinking)
        tryVerify(() => cursor.opacity === 0, 2000, "the cursor blinks")

        // a quiet spell: solid, and nothing left running that would draw
        tryVerify(() => cursor.resting, 5000)
        verify(!cursor.blinking)
        compare(cursor.opacity, 1)
        verify(cursor.visible)

        // typing wakes it
        field.insert(0, "a")
        verify(!cursor.resting)
        verify(cursor.blinking)
        compare(cursor.opacity, 1)
        tryVerify(() => cursor.resting, 5000)

        // and so does moving the cursor
        field.cursorPosition = 0
        verify(!cursor.resting && cursor.blinking)
    }

    function test_hiddenWhileInactiveOrUnfocused_data() {
        return [
            { tag: "window inactive", active: false, focused: true, readOnly: false },
            { tag: "no focus", active: true, focused: false, readOnly: false },
            { tag: "read only", active: true, focused: true, readOnly: true },
        ]
    }

    function test_hiddenWhileInactiveOrUnfocused(data) {
        const field = createTemporaryObject(fieldComponent, testCase, { readOnly: data.readOnly })
        const cursor = field.cursor
        cursor.windowActive = data.active
        if (data.focused)
            field.forceActiveFocus()
        verify(!cursor.shown)
        verify(!cursor.visible)
        verify(!cursor.blinking)
    }

    Component {
        id: themedComponent
        ThemedTextField { label: "Логин" }
    }
    Component {
        id: glassComponent
        GlassTextField { label: "Логин" }
    }

    function test_fieldsUseIt() {
        for (const component of [themedComponent, glassComponent]) {
            const field = createTemporaryObject(component, testCase)
            verify(field.cursorDelegate !== null)
        }
    }
}
