import QtQuick
import QtQuick.Controls.Basic
import Zelto

// The registration screen: login, name and password in a glass card, the button that creates
// the account and signs in, and the way back to sign-in.
FocusScope {
    id: root

    readonly property alias controller: controller
    readonly property real sideMargin: width < 360 ? 16 : 24
    // the name other users see; the server takes at most this many characters
    readonly property int nameLimit: 32

    RegisterScreenController { id: controller }

    // The typing starts in the login field: the page hands its focus to it once shown (the
    // navigator's stack focuses the page, this scope passes it on).
    focus: true
    Component.onCompleted: loginField.forceActiveFocus()

    // the page with fixed soft glows, decoration only (one opaque, dithered picture)
    GlowBackdrop {
        id: aeroBackground
        anchors.fill: parent
        enabled: false
        color: AppTheme.page
        glows: [
            { x: -480 * 0.4, y: -480 * 0.35, diameter: 480,
              color: AppTheme.withOpacity(AppTheme.accent, 15) },
            { x: aeroBackground.width - 420 * 0.55, y: aeroBackground.height * 0.35, diameter: 420,
              color: AppTheme.withOpacity("#FFFF8A00", 10) },
            { x: aeroBackground.width * 0.1, y: aeroBackground.height - 380 * 0.45, diameter: 380,
              color: AppTheme.withOpacity("#FF6E5CFF", 8) }
        ]
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 48)
        boundsBehavior: Flickable.DragAndOvershootBounds
        ScrollBar.vertical: ThemedScrollBar {}

        Column {
            id: column
            objectName: "form"
            width: Math.min(flick.width - 2 * root.sideMargin, 430)
            x: (flick.width - width) / 2
            y: Math.max(24, (flick.height - implicitHeight) / 2)

            AppIconBadge {
                anchors.horizontalCenter: parent.horizontalCenter
                size: 82
                glow: true
            }
            Item { width: 1; height: 14 }
            Text {
                width: parent.width
                text: "Zelto"
                color: AppTheme.text
                font.pixelSize: 32
                font.weight: Font.Bold
                font.letterSpacing: -0.8
                horizontalAlignment: Text.AlignHCenter
            }
            Item { width: 1; height: 6 }
            Text {
                width: parent.width
                text: "Создайте свой аккаунт"
                color: AppTheme.secondaryText
                font: AppTheme.bodyLarge
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }
            Item { width: 1; height: 28 }

            Rectangle {
                width: parent.width
                height: card.implicitHeight + 40
                radius: AppTheme.cardRadius
                color: AppTheme.glass
                border.color: AppTheme.cardBorder
                border.width: 1

                Column {
                    id: card
                    x: 20
                    y: 20
                    width: parent.width - 40
                    spacing: 14

                    ThemedTextField {
                        id: loginField
                        objectName: "loginField"
                        focus: true
                        width: parent.width
                        label: "Логин"
                        hint: "Введите логин"
                        leadingIcon: "person"
                        enabled: !controller.loading
                        opacity: enabled ? 1 : 0.6
                        inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                        text: controller.login
                        onTextChanged: controller.login = text
                        onAccepted: nameField.forceActiveFocus()
                    }
                    ThemedTextField {
                        id: nameField
                        objectName: "nameField"
                        width: parent.width
                        maximumLength: root.nameLimit
                        label: "Имя"
                        hint: "Как вас будут видеть"
                        leadingIcon: "badge"
                        enabled: !controller.loading
                        opacity: enabled ? 1 : 0.6
                        text: controller.name
                        onTextChanged: controller.name = text
                        onAccepted: passwordField.forceActiveFocus()
                    }
                    Text {
                        objectName: "nameCounter"
                        width: parent.width
                        topPadding: -8
                        rightPadding: 4
                        horizontalAlignment: Text.AlignRight
                        text: nameField.length + "/" + root.nameLimit
                        color: AppTheme.mutedText
                        font: AppTheme.bodySmall
                    }
                    ThemedTextField {
                        id: passwordField
                        width: parent.width
                        label: "Пароль"
                        hint: "Введите пароль"
                        leadingIcon: "lock"
                        hidden: true
                        enabled: !controller.loading
                        opacity: enabled ? 1 : 0.6
                        inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
                        text: controller.password
                        onTextChanged: controller.password = text
                        onAccepted: controller.submit()
                    }
                    AccentButton {
                        id: createButton
                        width: parent.width
                        implicitHeight: 52
                        text: "Создать аккаунт"
                        enabled: !controller.loading
                        onClicked: controller.submit()
                        // the label and the progress ring cross-fade
                        contentItem: Item {
                            implicitWidth: face.implicitWidth
                            implicitHeight: face.implicitHeight
                            Row {
                                id: face
                                anchors.centerIn: parent
                                spacing: 8
                                opacity: controller.loading ? 0 : 1
                                Behavior on opacity { NumberAnimation { duration: 180 } }
                                Icon {
                                    name: "person-add"
                                    size: 20
                                    color: AppTheme.inkOnAccent
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                Text {
                                    text: createButton.text
                                    font: createButton.font
                                    color: AppTheme.inkOnAccent
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                            }
                            Spinner {
                                anchors.centerIn: parent
                                size: 20
                                color: AppTheme.inkOnAccent
                                trackColor: "transparent"
                                opacity: controller.loading ? 1 : 0
                                running: opacity > 0
                                Behavior on opacity { NumberAnimation { duration: 180 } }
                            }
                        }
                        background: Rectangle {
                            radius: AppTheme.buttonRadius
                            color: AppTheme.accent
                            opacity: createButton.down ? 0.85 : 1.0
                            border.width: createButton.visualFocus ? 2 : 0
                            border.color: AppTheme.text
                        }
                    }
                }
            }
            Item { width: 1; height: 12 }
            FlatTextButton {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Уже есть аккаунт? Войти"
                enabled: !controller.loading
                onClicked: controller.openSignIn()
            }
        }
    }
}
