pragma Singleton
import QtQuick

// The school diary's colours (inside the messenger's dark theme) and the one helper that
// derives translucent shades from them.
QtObject {
    readonly property color page: "#FF0D0B05"
    readonly property color accent: "#FFFFD000"
    readonly property color text: "#FFF7F7F7"
    readonly property color secondaryText: "#FFAAAAAA"
    readonly property color danger: "#FFFF4D5A"
    readonly property color markFive: "#FF6DDB6D"
    readonly property color markFour: "#FFC8E04A"
    readonly property color surface: "#FF151515"
    readonly property color webBar: "#FF111111"
    readonly property color white: "#FFFFFFFF"
    readonly property color black: "#FF000000"
    readonly property color inkOnAccent: "#FF000000"

    // `c` at `percent` % opacity (alpha replaced, rounded to a whole step of 255).
    function alpha(c, percent) {
        return Qt.rgba(c.r, c.g, c.b, Math.round(percent * 255 / 100) / 255)
    }
}
