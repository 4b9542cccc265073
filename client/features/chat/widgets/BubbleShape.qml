import QtQuick

// A message bubble's outline: corners of radius 18, except the bottom corner on the sender's
// side (radius 5), with a faint shadow under it. Built from plain rectangles (cheap, smooth
// edges without an offscreen layer): the sharp corner is a small patch over the round one.
Item {
    id: root

    property color fill
    property color stroke
    property int sharpCorner: Qt.BottomRightCorner
    readonly property bool sharpRight: sharpCorner === Qt.BottomRightCorner

    // a faint shadow, 2 below the bubble; only its bottom edge shows, so it is only as tall as
    // the rounded corners need (a full-size one would double the blended area of every bubble)
    Rectangle {
        width: parent.width
        height: Math.min(parent.height - 2, 40)
        y: parent.height + 2 - height
        radius: 18
        color: Qt.rgba(0, 0, 0, 0.18)
    }
    Rectangle {
        anchors.fill: parent
        radius: 18
        color: root.fill
        border.color: root.stroke
        border.width: 1
    }
    Rectangle {
        id: patch
        width: 18
        height: 18
        x: root.sharpRight ? root.width - width : 0
        y: root.height - height
        radius: 5
        color: root.fill
        border.color: root.stroke
        border.width: 1
    }
    // hides the patch's inner edges, which lie inside the bubble
    Rectangle {
        x: root.sharpRight ? patch.x - 1 : patch.x + 1
        y: patch.y - 1
        width: patch.width
        height: patch.height
        color: root.fill
    }
    // The bubble's inside again, as two plain opaque rectangles in a cross that leaves out the
    // round corners and the border. They look the same, but the renderer draws opaque shapes
    // first and then skips every pixel behind them: the blended outline, the shadow and the page
    // under the bubble are no longer shaded there, which is most of a bubble's cost per frame.
    Rectangle {
        visible: root.fill.a === 1
        antialiasing: false
        x: 1
        y: 18
        width: Math.max(0, root.width - 2)
        height: Math.max(0, root.height - 36)
        color: root.fill
    }
    Rectangle {
        visible: root.fill.a === 1
        antialiasing: false
        x: 18
        y: 1
        width: Math.max(0, root.width - 36)
        height: Math.max(0, root.height - 2)
        color: root.fill
    }
}
