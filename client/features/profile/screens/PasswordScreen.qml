import QtQuick
import QtQuick.Controls.Basic
import Zelto

// The password change page: an information card, the current password, the new one twice,
// and the button that sends the change.
Item {
    id: root

    readonly property alias controller: controller

    PasswordScreenController { id: controller }

    Component.onCompleted: currentField.forceActiveFocus()

    Rectangle {
        anchors.fill: parent
        color: AppTheme.page
    }

    ProfilePageBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        title: "Изменение пароля"
        backEnabled: !controller.isSaving
        onBack: controller.close()
    }

    // An eye button at the end of a password field: a crossed eye while the text is hidden.
    component EyeButton: IconButton {
        property bool shown: false
        objectName: "eyeButton"
        iconName: shown ? "eye" : "eye-off"
        label: shown ? "Скрыть пароль" : "Показать пароль"
        ink: AppTheme.mutedText
        diameter: 36
        iconSize: 20
    }

    Flickable {
        id: flick
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentWidth: width
        contentHeight: column.implicitHeight + 40
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ThemedScrollBar {}

        Column {
            id: column
            x: 20
            y: 16
            width: flick.width - 40
            spacing: 0

            Rectangle {
                width: parent.width
                height: infoRow.implicitHeight + 36
                radius: 20
                color: AppTheme.surface

                Row {
                    id: infoRow
                    x: 18
                    y: 18
                    width: parent.width - 36
                    spacing: 14
                    Rectangle {
                        id: infoIcon
                        width: 44
                        height: 44
                        radius: 22
                        anchors.verticalCenter: parent.verticalCenter
                        color: AppTheme.withOpacity(AppTheme.accent, 12)
                        Icon {
                            anchors.centerIn: parent
                            name: "lock"
                            size: 22
                            color: AppTheme.accent
                        }
                    }
                    Column {
                        width: parent.width - infoIcon.width - parent.spacing
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4
                        Text {
                            width: parent.width
                            text: "Безопасность"
                            color: AppTheme.text
                            font: AppTheme.titleMedium
                        }
                        Text {
                            width: parent.width
                            text: "Придумайте новый пароль для защиты аккаунта."
                            color: AppTheme.mutedText
                            font: AppTheme.bodySmall
                            wrapMode: Text.WordWrap
                        }
                    }
                }
            }
            Item { width: 1; height: 24 }

            ProfileFieldLabel { text: "Текущий пароль" }
            ProfileField {
                id: currentField
                objectName: "currentField"
                width: parent.width
                hint: "Введите текущий пароль"
                leadingIcon: "lock"
                hidden: !controller.showCurrentPassword
                enabled: !controller.isSaving
                inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
                Accessible.name: "Текущий пароль"
                text: controller.currentPassword
                onTextChanged: controller.currentPassword = text
                onAccepted: newField.forceActiveFocus()
                trailing: Component {
                    EyeButton {
                        enabled: !controller.isSaving
                        shown: controller.showCurrentPassword
                        onClicked: controller.toggleShowCurrentPassword()
                    }
                }
            }
            Item { width: 1; height: 18 }

            ProfileFieldLabel { text: "Новый пароль" }
            ProfileField {
                id: newField
                objectName: "newField"
                width: parent.width
                hint: "Введите новый пароль"
                leadingIcon: "lock"
                hidden: !controller.showNewPassword
                enabled: !controller.isSaving
                inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
                Accessible.name: "Новый пароль"
                text: controller.newPassword
                onTextChanged: controller.newPassword = text
                onAccepted: confirmField.forceActiveFocus()
                trailing: Component {
                    EyeButton {
                        enabled: !controller.isSaving
                        shown: controller.showNewPassword
                        onClicked: controller.toggleShowNewPassword()
                    }
                }
            }
            Text {
                width: parent.width
                topPadding: 6
                leftPadding: 4
                text: "Минимум 6 символов"
                color: AppTheme.mutedText
                font.pixelSize: 11
            }
            Item { width: 1; height: 18 }

            ProfileFieldLabel { text: "Повторите новый пароль" }
            ProfileField {
                id: confirmField
                objectName: "confirmField"
                width: parent.width
                hint: "Повторите новый пароль"
                leadingIcon: "lock"
                hidden: !controller.showConfirmPassword
                enabled: !controller.isSaving
                inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
                Accessible.name: "Повторите новый пароль"
                text: controller.confirmPassword
                onTextChanged: controller.confirmPassword = text
                onAccepted: controller.changePassword()
                trailing: Component {
                    EyeButton {
                        enabled: !controller.isSaving
                        shown: controller.showConfirmPassword
                        onClicked: controller.toggleShowConfirmPassword()
                    }
                }
            }
            Item { width: 1; height: 28 }

            ProfileSaveButton {
                width: parent.width
                text: "Изменить пароль"
                loading: controller.isSaving
                enabled: !controller.isSaving
                onClicked: controller.changePassword()
            }
        }
    }
}
