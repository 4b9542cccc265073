import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Zelto

// A modal dialog of the theme: glass-dark fill at 94 %, radius 26, thin white border, title 20
// bold, content 14 secondary. The page behind is darkened with `dimOpacity` (black at that
// opacity).
// Escape closes it.
Dialog {
    id: control

    property real dimOpacity: 0.5
    property string message

    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: T.Overlay.overlay
    width: Math.min(parent ? parent.width - 48 : 400, 400)
    padding: 24
    topPadding: 24

    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, control.dimOpacity) }

    background: Rectangle {
        color: AppTheme.dialogFill
        radius: AppTheme.dialogRadius
        border.color: AppTheme.whiteLine
        border.width: 1
    }
    header: Text {
        visible: control.title !== ""
        text: control.title
        font: AppTheme.dialogTitleFont
        color: AppTheme.text
        wrapMode: Text.WordWrap
        leftPadding: 24
        rightPadding: 24
        topPadding: 24
    }
    contentItem: Text {
        text: control.message
        font: AppTheme.dialogContentFont
        color: AppTheme.secondaryText
        wrapMode: Text.WordWrap
        lineHeight: 1.4
    }
    footer: Item { implicitHeight: 0 }

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 }
        NumberAnimation { property: "scale"; from: 0.96; to: 1; duration: 150; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 120 }
    }
}
