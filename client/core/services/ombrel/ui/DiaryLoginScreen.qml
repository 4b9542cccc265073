import QtQuick
import QtQuick.Controls.Basic
import Zelto

// The diary sign-in: over the ambient background a glass card (at most 420 wide) with the
// book, the titles, login and password, the error banner and "Войти".
Item {
    id: root

    property QtObject api: null
    property Item backdrop: null
    signal signedIn(var user)
    signal leaveRequested()

    DiaryLoginController {
        id: login
        api: root.api
        onSignedIn: user => root.signedIn(user)
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: Math.max(height, card.height + 48)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        GlassContainer {
            id: card
            width: Math.min(420, flick.width - 32)
            height: form.implicitHeight + 2 * padding
            x: (flick.width - width) / 2
            y: Math.max(24, (flick.height - height) / 2)
            radius: 28
            padding: 24
            backdrop: root.backdrop

            Column {
                id: form
                width: parent.width
                spacing: 14

                HeroIcon { anchors.horizontalCenter: parent.horizontalCenter; iconName: "book"; size: 86 }
                Text {
                    width: parent.width
                    text: "Школьный дневник"
                    color: DiaryColors.text
                    font.pixelSize: 26
                    font.weight: Font.Bold
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    width: parent.width
                    text: "Dovrane · Электронный дневник"
                    color: DiaryColors.secondaryText
                    font.pixelSize: 14
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
                Item { width: 1; height: 4 }
                GlassTextField {
                    id: loginField
                    objectName: "diaryLoginField"
                    width: parent.width
                    label: "Логин"
                    iconName: "person"
                    text: login.login
                    onTextEdited: login.login = text
                    onSubmitted: passwordField.forceActiveFocus()
                    Component.onCompleted: forceActiveFocus()
                }
                GlassTextField {
                    id: passwordField
                    objectName: "diaryPasswordField"
                    width: parent.width
                    label: "Пароль"
                    iconName: "lock"
                    hidden: !login.passwordShown
                    text: login.password
                    onTextEdited: login.password = text
                    endIconName: login.passwordShown ? "eye-off" : "eye"
                    endAccessibleName: login.passwordShown ? "Скрыть пароль" : "Показать пароль"
                    onEndClicked: login.togglePasswordShown()
                    onSubmitted: login.submit()
                }
                ErrorBanner {
                    width: parent.width
                    visible: login.error !== ""
                    text: login.error
                }
                PrimaryButton {
                    objectName: "diarySignInButton"
                    width: parent.width
                    label: "Войти"
                    iconName: "login"
                    busy: login.busy
                    onTriggered: login.submit()
                }
            }
        }
    }

    // The diary page's way back to the messenger.
    AbstractButton {
        x: 12
        y: 12
        width: 44
        height: 44
        Accessible.role: Accessible.Button
        Accessible.name: "Назад"
        Accessible.onPressAction: root.leaveRequested()
        onClicked: root.leaveRequested()
        contentItem: Item { Icon { anchors.centerIn: parent; name: "back"; size: 22; color: DiaryColors.text } }
        background: Rectangle { radius: 22; color: DiaryColors.alpha(DiaryColors.white, 6) }
    }
}
