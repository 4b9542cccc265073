import QtQuick
import QtQuick.Controls.Basic
import Zelto

// The sign-in screen: the connection check's progress, the possible-ban and no-network views,
// and the sign-in form (loaded only when the check lets it show).
Item {
    id: root

    readonly property alias controller: controller

    LoginScreenController { id: controller }

    Rectangle {
        anchors.fill: parent
        color: "#FF080808"
        visible: controller.view !== LoginScreenController.Form
    }

    Loader {
        id: checkingView
        objectName: "checkingView"
        anchors.fill: parent
        active: controller.view === LoginScreenController.Checking
        sourceComponent: Item {
            Column {
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 440)
                spacing: 0

                Rectangle {
                    width: 82
                    height: 82
                    radius: 41
                    anchors.horizontalCenter: parent.horizontalCenter
                    color: AppTheme.withOpacity(AppTheme.accent, 8)
                    border.color: AppTheme.withOpacity(AppTheme.accent, 25)
                    border.width: 1
                    Spinner {
                        anchors.centerIn: parent
                        size: 36
                    }
                }
                Item { width: 1; height: 24 }
                Text {
                    width: parent.width
                    text: "Подключение к Zelto"
                    color: AppTheme.text
                    font: AppTheme.headlineMedium
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                }
                Item { width: 1; height: 10 }
                Text {
                    width: parent.width
                    text: "Проверяем соединение с сервером..."
                    color: AppTheme.secondaryText
                    font: AppTheme.bodyMedium
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                }
            }
        }
    }

    Loader {
        objectName: "banView"
        anchors.fill: parent
        active: controller.view === LoginScreenController.PossibleBan
        focus: active
        sourceComponent: ProbeStatusView {
            iconName: "block"
            title: "Доступ ограничен"
            message: "Сервер Zelto вернул код 403.\nВозможно, доступ к серверу для вашего подключения ограничен или аккаунт заблокирован."
            note: "Если вы считаете, что это ошибка, попробуйте повторить подключение."
            onRetry: controller.checkConnection()
        }
    }

    Loader {
        objectName: "networkView"
        anchors.fill: parent
        active: controller.view === LoginScreenController.NetworkError
        focus: active
        sourceComponent: ProbeStatusView {
            iconName: "wifi-off"
            title: "Нет подключения"
            message: "Не удалось подключиться к серверам Zelto.\nПроверьте подключение к интернету и попробуйте снова."
            onRetry: controller.checkConnection()
        }
    }

    // The form is a file of its own, read only once the check lets it show.
    Loader {
        id: form
        objectName: "formView"
        anchors.fill: parent
        focus: active
        active: controller.view === LoginScreenController.Form
        onActiveChanged: if (active) setSource(Qt.resolvedUrl("LoginForm.qml"), { "controller": controller })
    }
}
