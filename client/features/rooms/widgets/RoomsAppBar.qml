import QtQuick
import QtQuick.Controls.Basic
import Zelto

// The rooms screen's title bar: a glowing accent dot, "Zelto" and its subtitle; at the right
// the signed-in user's avatar, which opens the profile menu.
Item {
    id: root

    property bool hasUser: false
    property string userName: ""
    property string avatarUrl: ""
    // the live connection is down: the subtitle says so until it is back
    property bool connectionLost: false

    signal profileRequested()

    height: 76

    Row {
        x: 20
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12
        Item {
            width: 10
            height: 10
            anchors.verticalCenter: parent.verticalCenter
            SoftGlow {
                anchors.fill: parent
                glowRadius: 6
                spread: 0.2
                cornerRadius: 5 + glowRadius
                color: AppTheme.withOpacity(AppTheme.accent, 55)
            }
            Rectangle {
                anchors.fill: parent
                radius: 5
                color: root.connectionLost ? AppTheme.error : AppTheme.accent
            }
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 1
            Text {
                text: "Zelto"
                color: AppTheme.text
                font.pixelSize: 22
                font.weight: Font.Black
                font.letterSpacing: -0.3
            }
            Text {
                objectName: "subtitle"
                text: root.connectionLost ? "Нет соединения, переподключаемся..."
                                          : "Твои чаты в одном месте"
                color: root.connectionLost ? AppTheme.error : AppTheme.secondaryText
                font.pixelSize: 11
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    AbstractButton {
        id: avatarButton
        visible: root.hasUser
        anchors.right: parent.right
        anchors.rightMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        width: 46
        height: 46
        padding: 0
        focusPolicy: Qt.StrongFocus
        hoverEnabled: true
        Accessible.role: Accessible.Button
        Accessible.name: "Профиль"
        Accessible.onPressAction: root.profileRequested()
        Keys.onReturnPressed: root.profileRequested()
        Keys.onEnterPressed: root.profileRequested()
        onClicked: root.profileRequested()
        background: Rectangle {
            radius: width / 2
            color: AppTheme.withOpacity("white", avatarButton.hovered ? 10 : 5.5)
            border.color: avatarButton.visualFocus ? AppTheme.accent : AppTheme.withOpacity("white", 12)
            border.width: avatarButton.visualFocus ? 2 : 1
        }
        contentItem: Item {
            UserAvatar {
                anchors.centerIn: parent
                size: 42
                name: root.userName
                imageUrl: root.avatarUrl
                initialColor: AppTheme.accent
                borderWidth: 0
            }
        }
    }
}
