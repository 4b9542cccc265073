import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Zelto

// A red confirmation on a frosted card: the icon in a red circle, title, message, "Отмена" and
// the confirm button. The confirm button closes the dialog first, then confirms. With a
// `backdrop` (the page's content) the card blurs it, so nothing behind reads through.
Popup {
    id: dialog

    property string iconName
    property string title
    property string message
    property string confirmLabel
    property color tint: AppTheme.error
    // the confirm button filled red with white text (message deletion) instead of a red wash
    property bool filledConfirm: false
    property real dimOpacity: 0.55
    property Item backdrop: null
    signal confirmed()

    parent: T.Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 40 : 380, 380)
    padding: 24
    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, dialog.dimOpacity) }
    onOpened: cancelButton.forceActiveFocus()

    background: GlassPanel {
        objectName: "dialogPanel"
        radius: 28
        backdrop: dialog.backdrop
        blurRadius: 56
        fill: AppTheme.withOpacity(AppTheme.surface, 94)
        borderColor: AppTheme.withOpacity("white", 10)
        shadowOpacity: 0.3
        shadowBlur: 30
    }
    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 }
        NumberAnimation { property: "scale"; from: 0.95; to: 1; duration: 150; easing.type: Easing.OutCubic }
    }

    contentItem: Column {
        Accessible.role: Accessible.Dialog
        Accessible.name: dialog.title
        spacing: 14
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 60; height: 60; radius: 30
            color: AppTheme.withOpacity(dialog.tint, 14)
            Icon { anchors.centerIn: parent; name: dialog.iconName; size: 28; color: dialog.tint }
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: dialog.title
            color: AppTheme.text
            font.pixelSize: 20
            font.weight: Font.Bold
            wrapMode: Text.WordWrap
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: dialog.message
            color: AppTheme.secondaryText
            font.pixelSize: 14
            lineHeight: 1.4
            wrapMode: Text.WordWrap
        }
        Item { width: 1; height: 4 }
        Row {
            width: parent.width
            spacing: 10
            DialogButton {
                id: cancelButton
                width: (parent.width - parent.spacing) / 2
                height: dialog.filledConfirm ? 50 : 48
                text: "Отмена"
                onClicked: dialog.close()
            }
            DialogButton {
                width: (parent.width - parent.spacing) / 2
                text: dialog.confirmLabel
                tint: dialog.tint
                filled: dialog.filledConfirm
                height: dialog.filledConfirm ? 50 : 48
                onClicked: {
                    dialog.close()
                    dialog.confirmed()
                }
            }
        }
    }
}
