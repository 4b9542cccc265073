import QtQuick
import QtQuick.Controls.Basic
import Zelto

// The input field of the theme: filled with glass, radius 17, a border that turns accent when
// focused and red on error, a label that floats above the text, optional leading icon and
// trailing control. `hidden` shows bullets.
TextField {
    id: control

    property string label
    property string hint
    property string leadingIcon
    property color leadingIconColor: AppTheme.secondaryText
    property bool hidden: false
    property bool hasError: false
    property string errorText
    property Component trailing: null
    property color fill: AppTheme.glass
    // The border at rest and while focused; screens with their own field look change these.
    property color restBorderColor: AppTheme.fieldBorder
    property real restBorderWidth: 1
    property color focusBorderColor: AppTheme.accent
    property real focusBorderWidth: 1.5

    readonly property bool floating: activeFocus || text.length > 0 || preeditText.length > 0

    echoMode: hidden ? TextInput.Password : TextInput.Normal
    passwordCharacter: "•"
    color: AppTheme.text
    selectionColor: AppTheme.withOpacity(AppTheme.accent, 40)
    selectedTextColor: AppTheme.text
    // With a label the hint shows once the label has floated; without one it shows at once.
    // It stays set while hidden: the field reports it as its accessible description, the one
    // text a password edit keeps (Qt reports no name for those).
    placeholderText: hint
    placeholderTextColor: floating || label === "" ? AppTheme.mutedText : "transparent"
    font.pixelSize: 15
    selectByMouse: true
    cursorDelegate: BlinkingCursor {}
    persistentSelection: true
    leftPadding: AppTheme.fieldPadH + (leadingIcon !== "" ? 32 : 0)
    rightPadding: AppTheme.fieldPadH + (trailing ? 36 : 0)
    topPadding: label !== "" ? AppTheme.fieldPadV + 8 : AppTheme.fieldPadV
    bottomPadding: label !== "" ? AppTheme.fieldPadV - 4 : AppTheme.fieldPadV
    implicitHeight: Math.max(56, contentHeight + topPadding + bottomPadding)
    Accessible.name: label !== "" ? label : hint
    Accessible.passwordEdit: hidden

    background: Rectangle {
        radius: AppTheme.fieldRadius
        color: control.fill
        border.width: control.hasError ? (control.activeFocus ? 1.5 : 1)
                                       : control.activeFocus ? control.focusBorderWidth
                                                             : control.restBorderWidth
        border.color: control.hasError ? AppTheme.error
                                       : control.activeFocus ? control.focusBorderColor
                                                             : control.restBorderColor

        Icon {
            visible: control.leadingIcon !== ""
            name: control.leadingIcon
            color: control.leadingIconColor
            size: 20
            x: AppTheme.fieldPadH - 2
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            visible: control.label !== ""
            text: control.label
            x: control.leftPadding
            y: control.floating ? 8 : (parent.height - height) / 2
            font: control.floating ? AppTheme.fieldFloatingLabelFont : AppTheme.fieldLabelFont
            color: control.hasError ? AppTheme.error
                                    : control.floating && control.activeFocus ? AppTheme.accent
                                                                              : AppTheme.secondaryText
            Behavior on y { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
        }
    }

    // The trailing control sits on the field itself, not in its background: the background is
    // drawn below the text input, which would take every click meant for the control.
    Loader {
        active: control.trailing !== null
        sourceComponent: control.trailing
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
    }

    // the error text under the field, inside the field's own height budget
    Text {
        visible: control.hasError && control.errorText !== ""
        text: control.errorText
        color: AppTheme.error
        font.pixelSize: 12
        anchors.top: parent.bottom
        anchors.topMargin: 4
        x: AppTheme.fieldPadH
        width: parent.width - 2 * AppTheme.fieldPadH
        wrapMode: Text.WordWrap
    }
}
