import QtQuick
import QtQuick.Controls.Basic
import Zelto

// The chat's 78-pixel frosted title bar: back, the room's avatar, name and presence line, and
// the menu button.
Item {
    id: root

    property Item backdrop
    property ChatScreenController controller
    signal back()
    signal menu()

    height: 78

    GlassPanel {
        anchors.fill: parent
        anchors.topMargin: -30 // no rounded top corners inside the window
        backdrop: root.backdrop
        blurRadius: 48
        radius: 0
        fill: AppTheme.withOpacity(AppTheme.surface, 76)
        borderColor: "transparent"
        shadowOpacity: 0
    }
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: AppTheme.withOpacity("white", 8)
    }

    Row {
        anchors.left: parent.left
        anchors.leftMargin: 6
        anchors.right: menuButton.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8

        IconButton {
            id: backButton
            iconName: "back"
            label: "Назад"
            anchors.verticalCenter: parent.verticalCenter
            onClicked: root.back()
        }
        UserAvatar {
            anchors.verticalCenter: parent.verticalCenter
            size: 44
            imageUrl: root.controller.avatarUrl
            name: root.controller.title
            isOnline: root.controller.isOnline
            showOnlineIndicator: true
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - backButton.width - 44 - 2 * parent.spacing - 4
            spacing: 3
            Text {
                width: parent.width
                text: root.controller.title
                elide: Text.ElideRight
                maximumLineCount: 1
                color: AppTheme.text
                font.pixelSize: 16
                font.weight: Font.Bold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Row {
                spacing: 6
                readonly property int presence: root.controller.presence
                Rectangle {
                    visible: parent.presence !== ChatScreenController.Group
                    anchors.verticalCenter: parent.verticalCenter
                    width: 7; height: 7; radius: 3.5
                    color: parent.presence === ChatScreenController.Online ? AppTheme.success : "#FF666666"
                    Behavior on color { ColorAnimation { duration: 250 } }
                }
                Icon {
                    visible: parent.presence === ChatScreenController.Group
                    anchors.verticalCenter: parent.verticalCenter
                    name: "group"
                    size: 13
                    strokeWidth: 2.2
                    color: AppTheme.mutedText
                }
                Text {
                    text: root.controller.presenceText
                    color: parent.presence === ChatScreenController.Online ? AppTheme.success : AppTheme.mutedText
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
    }

    // the 44-pixel frosted menu button
    Button {
        id: menuButton
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        width: 44
        height: 44
        focusPolicy: Qt.StrongFocus
        Accessible.name: "Меню чата"
        Accessible.onPressAction: clicked()
        Keys.onReturnPressed: clicked()
        ToolTip.visible: hovered
        ToolTip.text: "Меню чата"
        ToolTip.delay: 600
        onClicked: root.menu()
        contentItem: Item {
            Icon {
                anchors.centerIn: parent
                name: "more"
                size: 22
                strokeWidth: 3
                rotation: 90
                color: AppTheme.text
            }
        }
        background: Rectangle {
            radius: 14
            color: menuButton.down ? AppTheme.withOpacity("white", 14) : AppTheme.withOpacity("white", menuButton.hovered ? 10 : 6)
            border.color: menuButton.visualFocus ? AppTheme.accent : AppTheme.withOpacity("white", 10)
        }
    }
}
