import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Zelto

// A dark frosted dialog of the rooms screen: an icon tile tinted with the dialog's colour
// beside the title, the message, an optional text field, and two buttons in one row. The page
// behind is darkened with black at 65 %. Enter in the field does not confirm.
Popup {
    id: control

    property Item backdrop: null
    property string iconName
    property color tint: AppTheme.accent
    property string title
    property string message
    property bool hasField: false
    property string fieldText
    property string fieldLabel
    property string fieldHint
    property string fieldIcon
    property string confirmText
    property real dimOpacity: 0.65
    readonly property alias field: field

    signal confirmed()
    signal cancelled()
    signal fieldEdited(string text)

    parent: T.Overlay.overlay
    modal: true
    focus: true
    // A dialog with a field keeps what was typed: a stray click beside it does not close it
    // (Esc and "Отмена" still do).
    closePolicy: hasField ? Popup.CloseOnEscape : (Popup.CloseOnEscape | Popup.CloseOnPressOutside)
    anchors.centerIn: T.Overlay.overlay
    width: Math.min(parent ? parent.width - 40 : 400, 420)
    padding: 22

    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, control.dimOpacity) }

    onOpened: {
        if (hasField)
            field.forceActiveFocus()
        else
            confirmButton.forceActiveFocus()
    }

    background: GlassPanel {
        backdrop: control.backdrop
        radius: 28
        blurRadius: 56
        fill: AppTheme.withOpacity(AppTheme.surface, 88)
        borderColor: AppTheme.withOpacity("white", 10)
        shadowOpacity: 0.35
        shadowBlur: 35
    }

    contentItem: Column {
        spacing: 0
        Accessible.role: Accessible.Dialog
        Accessible.name: control.title
        Row {
            width: parent.width
            spacing: 14
            RoomsIconTile {
                id: tile
                width: 46
                height: 46
                radius: 15
                iconSize: 22
                iconName: control.iconName
                tint: control.tint
            }
            Text {
                width: parent.width - tile.width - parent.spacing
                anchors.verticalCenter: tile.verticalCenter
                text: control.title
                color: AppTheme.text
                font.pixelSize: 20
                font.weight: Font.Bold
                wrapMode: Text.WordWrap
            }
        }
        Item { width: 1; height: 14 }
        Text {
            width: parent.width
            text: control.message
            color: AppTheme.secondaryText
            font.pixelSize: 14
            lineHeight: 1.35
            wrapMode: Text.WordWrap
        }
        Item { width: 1; height: control.hasField ? 18 : 0 }
        ThemedTextField {
            id: field
            visible: control.hasField
            width: parent.width
            text: control.fieldText
            label: control.fieldLabel
            hint: control.fieldHint
            leadingIcon: control.fieldIcon
            leadingIconColor: AppTheme.accent
            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            onTextEdited: control.fieldEdited(text)
        }
        Item { width: 1; height: 22 }
        Row {
            width: parent.width
            spacing: 10
            RoomsDialogButton {
                width: (parent.width - parent.spacing) / 2
                text: "Отмена"
                tint: AppTheme.secondaryText
                filled: false
                onClicked: control.cancelled()
            }
            RoomsDialogButton {
                id: confirmButton
                width: (parent.width - parent.spacing) / 2
                text: control.confirmText
                tint: control.tint
                filled: true
                onClicked: control.confirmed()
            }
        }
    }

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 }
        NumberAnimation { property: "scale"; from: 0.96; to: 1; duration: 150; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 120 }
    }
}
