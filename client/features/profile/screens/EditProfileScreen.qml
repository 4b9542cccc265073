import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import QtCore
import Zelto

// The profile editing page: the avatar with its picker, the nickname and login fields with
// counters, the way to the password page, and the save button.
Item {
    id: root

    readonly property alias controller: controller

    EditProfileScreenController { id: controller }

    Rectangle {
        anchors.fill: parent
        color: AppTheme.page
    }

    ProfilePageBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        title: "Редактирование профиля"
        backEnabled: !controller.busy
        onBack: controller.close()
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

            // the avatar with its camera badge; a tap picks a new picture
            AbstractButton {
                id: avatarButton
                anchors.horizontalCenter: parent.horizontalCenter
                width: 100
                height: 100
                enabled: !controller.busy
                focusPolicy: Qt.StrongFocus
                Accessible.role: Accessible.Button
                Accessible.name: "Изменить фотографию"
                Accessible.onPressAction: if (enabled) clicked()
                Keys.onReturnPressed: if (enabled) clicked()
                Keys.onEnterPressed: if (enabled) clicked()
                onClicked: if (!controller.busy) picker.open()

                contentItem: Item {
                    UserAvatar {
                        anchors.fill: parent
                        imageUrl: controller.avatarUrl
                        name: controller.displayName
                        size: 100
                        isOnline: false
                        showOnlineIndicator: false
                    }
                    Rectangle {
                        width: 34
                        height: 34
                        radius: 17
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        color: AppTheme.accent
                        border.color: AppTheme.page
                        border.width: 3
                        Icon {
                            anchors.centerIn: parent
                            visible: !controller.isUploadingAvatar
                            name: "camera"
                            size: 17
                            color: AppTheme.inkOnAccent
                        }
                        Spinner {
                            anchors.centerIn: parent
                            visible: controller.isUploadingAvatar
                            running: visible
                            size: 16
                            color: AppTheme.inkOnAccent
                            trackColor: "transparent"
                        }
                    }
                }
                background: Rectangle {
                    radius: width / 2
                    color: "transparent"
                    border.width: avatarButton.visualFocus ? 2 : 0
                    border.color: AppTheme.text
                }
            }
            Item { width: 1; height: 12 }
            Text {
                width: parent.width
                text: controller.isUploadingAvatar ? "Загрузка фотографии..." : "Изменить фотографию"
                color: AppTheme.accent
                font: AppTheme.titleSmall
                horizontalAlignment: Text.AlignHCenter
            }
            Item { width: 1; height: 28 }

            ProfileFieldLabel { text: "Имя пользователя" }
            ProfileField {
                id: nicknameField
                objectName: "nicknameField"
                width: parent.width
                hint: "Введите имя"
                leadingIcon: "person"
                enabled: !controller.busy
                Accessible.name: "Имя пользователя"
                text: controller.nickname
                onTextEdited: {
                    const limited = controller.limitCharacters(text, controller.maxLength)
                    if (limited !== text) {
                        const position = cursorPosition
                        text = limited
                        cursorPosition = Math.min(position, text.length)
                    }
                    controller.nickname = text
                }
                onAccepted: loginField.forceActiveFocus()
            }
            LengthCounter {
                objectName: "nicknameCounter"
                text: controller.characterCount(nicknameField.text) + "/" + controller.maxLength
            }
            Item { width: 1; height: 10 }

            ProfileFieldLabel { text: "Логин" }
            ProfileField {
                id: loginField
                objectName: "loginField"
                width: parent.width
                hint: "Введите логин"
                leadingIcon: "at"
                enabled: !controller.busy
                inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                Accessible.name: "Логин"
                text: controller.login
                onTextEdited: {
                    const limited = controller.limitCharacters(text, controller.maxLength)
                    if (limited !== text) {
                        const position = cursorPosition
                        text = limited
                        cursorPosition = Math.min(position, text.length)
                    }
                    controller.login = text
                }
                onAccepted: controller.saveProfile()
            }
            LengthCounter {
                objectName: "loginCounter"
                text: controller.characterCount(loginField.text) + "/" + controller.maxLength
            }
            Text {
                width: parent.width
                leftPadding: 4
                text: "Логин используется для входа в аккаунт"
                color: AppTheme.mutedText
                font: AppTheme.bodySmall
                wrapMode: Text.WordWrap
            }
            Item { width: 1; height: 24 }

            // the way to the password page
            AbstractButton {
                id: passwordTile
                width: parent.width
                implicitHeight: 72
                enabled: !controller.busy
                focusPolicy: Qt.StrongFocus
                Accessible.role: Accessible.Button
                Accessible.name: "Пароль"
                Accessible.description: "Изменить пароль аккаунта"
                Accessible.onPressAction: if (enabled) clicked()
                Keys.onReturnPressed: if (enabled) clicked()
                Keys.onEnterPressed: if (enabled) clicked()
                onClicked: controller.openPasswordScreen()

                background: Rectangle {
                    radius: 17
                    color: passwordTile.down ? Qt.lighter(AppTheme.surface, 1.5)
                                             : passwordTile.hovered ? Qt.lighter(AppTheme.surface, 1.25)
                                                                    : AppTheme.surface
                    border.width: passwordTile.visualFocus ? 1.5 : 0
                    border.color: AppTheme.accent
                }
                contentItem: Item {
                    opacity: passwordTile.enabled ? 1 : 0.5
                    Rectangle {
                        id: lockCircle
                        x: 16
                        width: 40
                        height: 40
                        radius: 20
                        anchors.verticalCenter: parent.verticalCenter
                        color: AppTheme.withOpacity(AppTheme.accent, 12)
                        Icon {
                            anchors.centerIn: parent
                            name: "lock"
                            size: 20
                            color: AppTheme.accent
                        }
                    }
                    Column {
                        anchors.left: lockCircle.right
                        anchors.leftMargin: 14
                        anchors.right: chevron.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 3
                        Text {
                            width: parent.width
                            text: "Пароль"
                            color: AppTheme.text
                            font: AppTheme.titleMedium
                            elide: Text.ElideRight
                        }
                        Text {
                            width: parent.width
                            text: "Изменить пароль аккаунта"
                            color: AppTheme.secondaryText
                            font: AppTheme.bodySmall
                            elide: Text.ElideRight
                        }
                    }
                    Icon {
                        id: chevron
                        anchors.right: parent.right
                        anchors.rightMargin: 14
                        anchors.verticalCenter: parent.verticalCenter
                        name: "chevron-right"
                        size: 20
                        color: AppTheme.mutedText
                    }
                }
            }
            Item { width: 1; height: 28 }

            ProfileSaveButton {
                width: parent.width
                text: "Сохранить изменения"
                loading: controller.isSaving
                enabled: !controller.busy
                onClicked: controller.saveProfile()
            }
        }
    }

    FileDialog {
        id: picker
        objectName: "avatarPicker"
        title: "Выберите фотографию"
        fileMode: FileDialog.OpenFile
        nameFilters: ["Изображения (*.png *.jpg *.jpeg *.webp *.bmp *.gif)"]
        currentFolder: StandardPaths.standardLocations(StandardPaths.PicturesLocation)[0]
        onAccepted: controller.changeAvatar(selectedFile)
    }
}
