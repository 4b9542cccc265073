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
    y: parent ? parent.height - height : 0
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

    enter: Transition {
        NumberAnimation { property: "y"; from: control.parent.height; to: control.parent.height - control.height; duration: 220; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "y"; to: control.parent.height; duration: 180; easing.type: Easing.InCubic }
    }
}
