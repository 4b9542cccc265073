import QtQuick

// The text cursor of the theme's fields. It blinks at the system's rate while the user works
// with the field and rests, solid, once `restAfter` ms have passed without typing, moving the
// cursor or a new focus; while the window is inactive it is not shown at all. Each blink costs a
// whole frame of the window (the scene graph redraws everything for any change, and the
// renderer may be software), so a form left alone must not keep blinking.
Rectangle {
    id: cursor

    // The field whose cursor this is: the delegate's parent is the text input.
    readonly property Item input: parent
    property int restAfter: 10000
    property int flashTime: Qt.styleHints.cursorFlashTime
    // Overridable for tests; the window's own activity otherwise.
    property bool windowActive: Window.active
    readonly property bool shown: input !== null && input.activeFocus && !input.readOnly
                                  && windowActive && input.selectionStart === input.selectionEnd
    readonly property bool blinking: shown && !resting && flashTime >= 2
    property bool resting: false

    width: 2
    color: input ? input.color : "white"
    visible: shown

    // Shows the cursor solid and starts blinking again from the beginning.
    function wake() {
        resting = false
        opacity = 1
        blinkTimer.restart()
        restTimer.restart()
    }

    onShownChanged: wake()
    Connections {
        target: cursor.input
        function onCursorPositionChanged() { cursor.wake() }
        function onTextChanged() { cursor.wake() }
    }
    Timer {
        id: blinkTimer
        interval: Math.max(1, cursor.flashTime / 2)
        repeat: true
        running: cursor.blinking
        onTriggered: cursor.opacity = cursor.opacity > 0 ? 0 : 1
    }
    Timer {
        id: restTimer
        interval: cursor.restAfter
        running: cursor.shown && !cursor.resting
        onTriggered: {
            cursor.resting = true
            cursor.opacity = 1
        }
    }
}
