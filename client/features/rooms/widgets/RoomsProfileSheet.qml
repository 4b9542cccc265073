import QtQuick
import QtQuick.Controls.Basic
import Zelto

// The profile menu of the rooms screen: the signed-in user's avatar, name and login, then
// "Редактировать профиль", "Школьный дневник", "Выйти" and "Отмена". The page behind is darkened at 55 %.
BottomSheet {
    id: control

    property string userName
    property string userLogin
    property string avatarUrl

    signal editProfile()
    signal openDiary()
    signal signOut()
    signal cancelled()

    component MenuButton: AbstractButton {
        id: entry
        property string iconName
        property string label
        property color tint: AppTheme.accent
        implicitHeight: 58
        leftPadding: 10
        rightPadding: 14
        focusPolicy: Qt.StrongFocus
        hoverEnabled: true
        Accessible.role: Accessible.Button
        Accessible.name: label
        Accessible.onPressAction: entry.clicked()
        Keys.onReturnPressed: entry.clicked()
        Keys.onEnterPressed: entry.clicked()
        background: GlassPanel {
            radius: 18
            fill: entry.pressed ? AppTheme.withOpacity("white", 10)
                                : entry.hovered ? AppTheme.withOpacity("white", 8) : AppTheme.glass
            borderColor: entry.visualFocus ? entry.tint : AppTheme.withOpacity("white", 8)
            shadowOpacity: 0
        }
        contentItem: Item {
            RoomsIconTile {
                id: tile
                width: 38
                height: 38
                iconSize: 19
                iconName: entry.iconName
                tint: entry.tint
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                anchors.left: tile.right
                anchors.leftMargin: 14
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: entry.label
                color: entry.tint
                font.pixelSize: 15
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
        }
    }

    dimOpacity: 0.55
    radius: 30
    fill: AppTheme.withOpacity(AppTheme.surface, 92)
    width: parent ? Math.min(parent.width, 560) : 360
    leftPadding: 20
    rightPadding: 20
    bottomPadding: 22

    onOpened: editButton.forceActiveFocus()

    contentItem: Column {
        spacing: 0
        Accessible.role: Accessible.Pane
        Accessible.name: "Профиль"
        UserAvatar {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 76
            name: control.userName
            imageUrl: control.avatarUrl
            initialColor: AppTheme.accent
        }
        Item { width: 1; height: 14 }
        Text {
            width: parent.width
            text: control.userName
            color: AppTheme.text
            font.pixelSize: 20
            font.weight: Font.Bold
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
        }
        Item { width: 1; height: 4 }
        Text {
            width: parent.width
            text: "@" + control.userLogin
            color: AppTheme.secondaryText
            font.pixelSize: 14
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
        }
        Item { width: 1; height: 22 }
        Column {
            width: parent.width
            spacing: 10
            MenuButton {
                id: editButton
                width: parent.width
                iconName: "person"
                label: "Редактировать профиль"
                tint: AppTheme.accent
                onClicked: control.editProfile()
            }
            MenuButton {
                width: parent.width
                iconName: "school"
                label: "Школьный дневник"
                tint: AppTheme.accent
                onClicked: control.openDiary()
            }
            MenuButton {
                width: parent.width
                iconName: "logout"
                label: "Выйти"
                tint: AppTheme.error
                onClicked: control.signOut()
            }
            MenuButton {
                width: parent.width
                iconName: "close"
                label: "Отмена"
                tint: AppTheme.secondaryText
                onClicked: control.cancelled()
            }
        }
    }
}
