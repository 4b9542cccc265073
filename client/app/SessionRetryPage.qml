import QtQuick
import Zelto

// The home view when a stored sign-in could not be checked because the server was not reached:
// the sign-in is kept, and the check can be repeated once the connection is back.
Rectangle {
    id: root

    color: "#FF080808"

    ProbeStatusView {
        anchors.fill: parent
        focus: true
        iconName: "wifi-off"
        title: "Нет подключения"
        message: "Не удалось подключиться к серверам Zelto.\nПроверьте подключение к интернету и попробуйте снова."
        note: "Вход в аккаунт сохранён."
        secondaryText: "Выйти из аккаунта"
        onRetry: Providers.auth.retrySession()
        onSecondary: Providers.auth.signOut()
    }
}
