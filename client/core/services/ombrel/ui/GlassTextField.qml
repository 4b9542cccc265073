import QtQuick
import QtQuick.Controls.Basic
import Zelto

// A diary text field: the label, a yellow icon at its start, an optional end button, light
// text; when `hidden` the characters show as "•". Enter runs `submitted`.
TextField {
    id: control

    property string label
    property string iconName
    property bool hidden: false
    // the end button: an icon that toggles or acts; none when empty
    property string endIconName
    property string endAccessibleName
    signal submitted()
    signal endClicked()

    implicitHeight: 56
    leftPadding: 48
    rightPadding: endIconName !== "" ? 48 : 16
    color: DiaryColors.text
    placeholderText: label
    placeholderTextColor: DiaryColors.secondaryText
    selectionColor: DiaryColors.alpha(DiaryColors.accent, 40)
    selectedTextColor: DiaryColors.text
    font.pixelSize: 15
    cursorDelegate: BlinkingCursor {}
    echoMode: hidden ? TextInput.Password : TextInput.Normal
    passwordCharacter: "•"
    inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                      | (hidden ? Qt.ImhSensitiveData : 0)
    Accessible.name: label
    Accessible.passwordEdit: hidden
    onAccepted: control.submitted()

    background: Rectangle {
        radius: 16
        color: DiaryColors.alpha(DiaryColors.white, 5.5)
        border.color: control.activeFocus ? DiaryColors.alpha(DiaryColors.accent, 60)
                                          : DiaryColors.alpha(DiaryColors.white, 10)
        border.width: 1
        Icon {
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            name: control.iconName
            size: 20
            color: DiaryColors.accent
        }
    }

    AbstractButton {
        id: endButton
        visible: control.endIconName !== ""
        width: 40
        height: 40
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        focusPolicy: Qt.TabFocus
        Accessible.role: Accessible.Button
        Accessible.name: control.endAccessibleName
        Accessible.onPressAction: control.endClicked()
        onClicked: control.endClicked()
        contentItem: Item {
            Icon { anchors.centerIn: parent; name: control.endIconName; size: 20; color: DiaryColors.secondaryText }
        }
        background: Item {}
    }
}
