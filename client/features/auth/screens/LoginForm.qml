import QtQuick
import QtQuick.Controls.Basic
import Zelto

// The sign-in form: icon and greeting, the glass card with login, password, the sign-in button
// and the way to registration, over a dark gradient with two accent glows.
Item {
    id: root

    property LoginScreenController controller
    // An on-screen keyboard covers the bottom of the window.
    readonly property bool keyboardShown: Qt.inputMethod.visible
                                          && Qt.inputMethod.keyboardRectangle.height > 0

    Component.onCompleted: loginField.forceActiveFocus()

    // background: a dark diagonal gradient and two glows, decoration only
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            orientation: Gradient.Vertical
            GradientStop { position: 0.0; color: "#FF15120A" }
            GradientStop { position: 0.55; color: "#FF0B0A07" }
            GradientStop { position: 1.0; color: "#FF060606" }
        }
    }
    Item {
        anchors.fill: parent
        clip: true
        enabled: false
        GlowSpot {
            diameter: 520
            x: -diameter * 0.45
            y: -diameter * 0.4
            color: AppTheme.withOpacity(AppTheme.accent, 16)
        }
        GlowSpot {
            diameter: 460
            x: parent.width - diameter * 0.5
            y: parent.height - diameter * 0.5
            color: AppTheme.withOpacity(AppTheme.accent, 11)
        }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 48 + bottomGap.height)
        boundsBehavior: Flickable.StopAtBounds
        onMovementStarted: Qt.inputMethod.hide()
        ScrollBar.vertical: ThemedScrollBar {}

        Column {
            id: column
            width: Math.min(flick.width - 48, 440)
            x: (flick.width - width) / 2
            y: Math.max(24, (flick.height - implicitHeight - bottomGap.height) / 2)

            // header
            Column {
                id: header
                width: parent.width
                spacing: 12
                scale: root.keyboardShown ? 0.85 : 1.0
                transformOrigin: Item.Bottom
                Behavior on scale { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }

                AppIconBadge {
                    anchors.horizontalCenter: parent.horizontalCenter
                    size: 82
                }
                Text {
                    width: parent.width
                    text: "Zelto"
                    color: AppTheme.text
                    font.pixelSize: 30
                    font.weight: Font.Bold
                    font.letterSpacing: -0.8
                    horizontalAlignment: Text.AlignHCenter
                }
                Text {
                    width: parent.width
                    text: "Добро пожаловать обратно"
                    color: AppTheme.secondaryText
                    font: AppTheme.bodyLarge
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                }
            }
            Item {
                width: 1
                height: root.keyboardShown ? 20 : 34
                Behavior on height { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
            }

            // the card
            Rectangle {
                width: parent.width
                height: card.implicitHeight + 44
                radius: AppTheme.cardRadius
                color: AppTheme.glass
                border.color: AppTheme.cardBorder
                border.width: 1

                Column {
                    id: card
                    x: 22
                    y: 22
                    width: parent.width - 44
                    spacing: 0

                    Text {
                        width: parent.width
                        text: "Вход"
                        color: AppTheme.text
                        font: AppTheme.headlineLarge
                    }
                    Item { width: 1; height: 6 }
                    Text {
                        width: parent.width
                        text: "Войдите в свой аккаунт Zelto"
                        color: AppTheme.secondaryText
                        font: AppTheme.bodyMedium
                        wrapMode: Text.WordWrap
                    }
                    Item { width: 1; height: 22 }
                    ThemedTextField {
                        id: loginField
                        width: parent.width
                        label: "Логин"
                        hint: "Введите логин"
                        leadingIcon: "person"
                        leadingIconColor: AppTheme.accent
                        color: "white"
                        inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                        text: root.controller ? root.controller.login : ""
                        onTextChanged: if (root.controller) root.controller.login = text
                        onAccepted: passwordField.forceActiveFocus()
                        KeyNavigation.tab: passwordField
                    }
                    Item { width: 1; height: 14 }
                    ThemedTextField {
                        id: passwordField
                        width: parent.width
                        label: "Пароль"
                        hint: "Введите пароль"
                        leadingIcon: "lock"
                        leadingIconColor: AppTheme.accent
                        color: "white"
                        hidden: root.controller ? root.controller.passwordHidden : true
                        inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
                        text: root.controller ? root.controller.password : ""
                        onTextChanged: if (root.controller) root.controller.password = text
                        onAccepted: root.controller.signIn()
                        trailing: Component {
                            IconButton {
                                iconName: root.controller.passwordHidden ? "eye" : "eye-off"
                                label: root.controller.passwordHidden ? "Показать пароль" : "Скрыть пароль"
                                ink: AppTheme.secondaryText
                                diameter: 36
                                iconSize: 20
                                onClicked: root.controller.togglePasswordHidden()
                            }
                        }
                    }
                    Item { width: 1; height: 22 }
                    AccentButton {
                        id: signInButton
                        width: parent.width
                        implicitHeight: 52
                        text: "Войти"
                        loading: root.controller ? root.controller.loading : false
                        enabled: !loading
                        onClicked: root.controller.signIn()
                        background: Rectangle {
                            radius: AppTheme.buttonRadius
                            opacity: signInButton.down ? 0.85 : 1.0
                            gradient: Gradient {
                                orientation: Gradient.Horizontal
                                GradientStop { position: 0.0; color: "#FFFFDD33" }
                                GradientStop { position: 1.0; color: "#FFFFB800" }
                            }
                            border.width: signInButton.visualFocus ? 2 : 0
                            border.color: AppTheme.text
                        }
                    }
                    Item { width: 1; height: 8 }
                    FlatTextButton {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "Создать аккаунт"
                        enabled: root.controller ? !root.controller.loading : false
                        onClicked: root.controller.openRegistration()
                    }
                }
            }
            Item { width: 1; height: 24 }
            Text {
                width: parent.width
                text: "Zelto"
                color: AppTheme.withOpacity(AppTheme.text, 22)
                font: AppTheme.labelMedium
                horizontalAlignment: Text.AlignHCenter
            }
            Item {
                id: bottomGap
                width: 1
                height: root.keyboardShown ? 12 : 0
                Behavior on height { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
            }
        }
    }
}
