import QtQuick
import QtQuick.Controls.Basic
import Zelto

// The diary's profile menu: a person badge, the name and role, "Выйти из аккаунта" (red) and
// "Закрыть" (grey), over a black barrier at 55 %.
GlassBottomSheet {
    id: control

    property string name
    property string roleText
    signal signOut()

    onOpened: signOutButton.forceActiveFocus()

    contentItem: Column {
        spacing: 0
        Accessible.role: Accessible.Pane
        Accessible.name: "Профиль дневника"
        HeroIcon { anchors.horizontalCenter: parent.horizontalCenter; iconName: "person"; size: 68 }
        Item { width: 1; height: 14 }
        Text {
            width: parent.width
            text: control.name
            color: DiaryColors.text
            font.pixelSize: 20
            font.weight: Font.Bold
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Item { width: 1; height: 4 }
        Text {
            width: parent.width
            text: control.roleText
            color: DiaryColors.secondaryText
            font.pixelSize: 14
            horizontalAlignment: Text.AlignHCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Item { width: 1; height: 22 }
        Column {
            width: parent.width
            spacing: 10
            GlassMenuButton {
                id: signOutButton
                width: parent.width
                iconName: "logout"
                label: "Выйти из аккаунта"
                tint: DiaryColors.danger
                onClicked: control.signOut()
            }
            GlassMenuButton {
                width: parent.width
                iconName: "close"
                label: "Закрыть"
                tint: DiaryColors.secondaryText
                onClicked: control.close()
            }
        }
    }
}
