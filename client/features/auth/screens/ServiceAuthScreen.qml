import QtQuick
import QtQuick.Controls.Basic
import Zelto

// Linking the signed-in account to another service: the request as the service describes it
// (who asks, and the host the answer goes to), with "Авторизовать" and "Отменить"; an error
// view with a retry when the description cannot be read.
Item {
    id: root

    property string authDataUrl: ""
    property var userId: 0
    property string login: ""
    property string avatarUrl: ""
    readonly property alias controller: controller

    ServiceAuthScreenController {
        id: controller
        authDataUrl: root.authDataUrl
        userId: Number(root.userId)
        login: root.login
        avatarUrl: root.avatarUrl
        onCloseRequested: Navigator.pop()
    }

    focus: true
    Keys.onEscapePressed: if (!controller.authorizing) controller.cancel()

    Rectangle {
        anchors.fill: parent
        color: "black"
    }

    Spinner {
        objectName: "serviceAuthLoading"
        anchors.centerIn: parent
        visible: controller.view === ServiceAuthScreenController.Loading
        color: AppTheme.accent
    }

    // The description could not be read.
    Column {
        objectName: "serviceAuthError"
        visible: controller.view === ServiceAuthScreenController.Error
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 14

        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "error"
            size: 56
            color: AppTheme.error
        }
        Text {
            width: parent.width
            text: "Ошибка авторизации"
            color: AppTheme.text
            font: AppTheme.headlineSmall
            horizontalAlignment: Text.AlignHCenter
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            objectName: "serviceAuthErrorText"
            width: parent.width
            text: controller.errorText
            color: AppTheme.secondaryText
            font: AppTheme.bodyMedium
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Item { width: 1; height: 6 }
        AccentButton {
            id: retryButton
            objectName: "serviceAuthRetry"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Повторить"
            iconName: "refresh"
            onClicked: controller.loadAuthData()
        }
        FlatTextButton {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Закрыть"
            onClicked: controller.cancel()
        }
    }

    // The request.
    Flickable {
        id: request
        objectName: "serviceAuthRequest"
        visible: controller.view === ServiceAuthScreenController.Request
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 48)
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ThemedScrollBar {}

        Column {
            id: column
            width: Math.min(request.width - 48, 440)
            x: (request.width - width) / 2
            y: Math.max(24, (request.height - implicitHeight) / 2)
            spacing: 18

            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "lock-open"
                size: 56
                color: AppTheme.accent
            }
            Text {
                width: parent.width
                text: "Связать аккаунт"
                color: AppTheme.text
                font: AppTheme.headlineLarge
                horizontalAlignment: Text.AlignHCenter
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            // The account on the left, the service on the right, a link between them.
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 14

                Column {
                    width: 120
                    spacing: 6
                    UserAvatar {
                        anchors.horizontalCenter: parent.horizontalCenter
                        imageUrl: controller.avatarUrl
                        name: controller.login
                        size: 84
                        showOnlineIndicator: false
                    }
                    Text {
                        width: parent.width
                        text: controller.login
                        color: AppTheme.text
                        font: AppTheme.titleMedium
                        elide: Text.ElideRight
                        horizontalAlignment: Text.AlignHCenter
                    }
                    Text {
                        width: parent.width
                        text: "Zelto"
                        color: AppTheme.secondaryText
                        font: AppTheme.bodySmall
                        horizontalAlignment: Text.AlignHCenter
                    }
                }
                Icon {
                    y: 84 / 2 - size / 2
                    name: "link"
                    size: 28
                    color: AppTheme.accent
                }
                Column {
                    width: 120
                    spacing: 6
                    Item {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 84
                        height: 84
                        readonly property bool logoShown: logo.status === Image.Ready
                        Rectangle {
                            anchors.fill: parent
                            radius: width / 2
                            color: AppTheme.raised
                            visible: !parent.logoShown
                            Icon {
                                anchors.centerIn: parent
                                name: "apps"
                                size: 36
                                color: AppTheme.secondaryText
                            }
                        }
                        Image {
                            id: logo
                            anchors.fill: parent
                            source: controller.serviceLogo
                            visible: false
                            asynchronous: true
                            fillMode: Image.PreserveAspectCrop
                            sourceSize: Qt.size(168, 168)
                        }
                        RoundedPicture {
                            anchors.fill: parent
                            radius: width / 2
                            source: logo
                            visible: parent.logoShown
                        }
                    }
                    Text {
                        width: parent.width
                        text: controller.serviceName
                        color: AppTheme.text
                        font: AppTheme.titleMedium
                        elide: Text.ElideRight
                        horizontalAlignment: Text.AlignHCenter
                    }
                    Text {
                        width: parent.width
                        text: "Сервис"
                        color: AppTheme.secondaryText
                        font: AppTheme.bodySmall
                        horizontalAlignment: Text.AlignHCenter
                    }
                }
            }

            Rectangle {
                width: parent.width
                height: card.implicitHeight + 32
                radius: 16
                color: AppTheme.surface
                border.color: AppTheme.cardBorder
                Column {
                    id: card
                    x: 16
                    y: 16
                    width: parent.width - 32
                    spacing: 6
                    Text {
                        width: parent.width
                        text: controller.serviceName
                        color: AppTheme.text
                        font: AppTheme.titleMedium
                        wrapMode: Text.Wrap
                    }
                    // Where the answer with the password goes.
                    Text {
                        objectName: "serviceAuthHost"
                        width: parent.width
                        text: controller.answerHost
                        color: AppTheme.accent
                        font: AppTheme.bodySmall
                        wrapMode: Text.WrapAnywhere
                        Accessible.role: Accessible.StaticText
                        Accessible.name: "Адрес сервиса: " + text
                    }
                    Text {
                        width: parent.width
                        text: "запрашивает авторизацию через Zelto."
                        color: AppTheme.secondaryText
                        font: AppTheme.bodyMedium
                        wrapMode: Text.Wrap
                    }
                    Text {
                        width: parent.width
                        text: "После подтверждения откроется браузер и будет выполнен вход в сервис."
                        color: AppTheme.secondaryText
                        font: AppTheme.bodyMedium
                        wrapMode: Text.Wrap
                    }
                }
            }

            AccentButton {
                id: authorizeButton
                objectName: "serviceAuthAuthorize"
                width: parent.width
                text: "Авторизовать"
                loading: controller.authorizing
                enabled: !controller.authorizing
                focus: request.visible
                onClicked: controller.authorize()
            }
            FlatTextButton {
                objectName: "serviceAuthCancel"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Отменить"
                enabled: !controller.authorizing
                onClicked: controller.cancel()
            }
        }
    }
}
