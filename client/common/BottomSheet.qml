import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Zelto

// A modal sheet rising from the bottom: fill at 96 %, top corners 28, a drag handle. Escape or
// a press outside closes it.
Popup {
    id: control

    property real dimOpacity: 0.5
    property bool showHandle: true
    property color fill: AppTheme.sheetFill
    property real radius: AppTheme.sheetRadius
    // An opaque item behind the sheet to blur (the page's content); none: the fill alone.
    property Item backdrop: null
    property real blurRadius: 56

    parent: T.Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    x: parent ? Math.max(0, (parent.width - width) / 2) : 0
    // The sheet itself stays bound to the bottom edge, so a sheet whose content grows or shrinks
    // after it opened (or that opens again after its content changed) sits on the edge. Only its
    // drawing slides in and out (moving the popup itself out of the window would squeeze it).
    property real slide: 0
    readonly property Translate slider: Translate { y: control.slide }
    y: parent ? parent.height - height : 0
    // follows its content also after it opened (the popup's own sizing keeps the first height)
    height: implicitHeight
    Component.onCompleted: {
        if (contentItem)
            contentItem.transform = [slider]
        if (background)
            background.transform = [slider]
    }
    width: parent ? Math.min(parent.width, 640) : 360
    topPadding: showHandle ? 28 : 16
    leftPadding: 16
    rightPadding: 16
    bottomPadding: 16

    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, control.dimOpacity) }

    background: Item {
        // only the top corners are round: the rectangle reaches below the bottom edge
        clip: true
        GlassPanel {
            width: parent.width
            height: parent.height + control.radius
            radius: control.radius
            backdrop: control.backdrop
            blurRadius: control.blurRadius
            fill: control.fill
            borderColor: AppTheme.withOpacity("white", 6)
            shadowOpacity: 0
        }
        Rectangle {
            visible: control.showHandle
            width: 36; height: 4; radius: 2
            color: AppTheme.sheetHandle
            anchors.horizontalCenter: parent.horizontalCenter
            y: 12
        }
    }

    // from (and back to) just below the window's bottom edge, also for a sheet that rests
    // above it
    readonly property real slideDistance: parent ? parent.height - y : height
    enter: Transition {
        NumberAnimation { property: "slide"; from: control.slideDistance; to: 0; duration: 220; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "slide"; from: 0; to: control.slideDistance; duration: 180; easing.type: Easing.InCubic }
    }
}
