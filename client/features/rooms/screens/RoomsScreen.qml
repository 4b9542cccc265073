import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Window
import Zelto

// The home of a signed-in user: the rooms list (or loading, error, empty views), the floating
// bottom bar, the create / join / direct-message dialogs, the profile menu and sign-out, and
// the update offer. RoomsScreenController runs the flows; this view only draws them.
Item {
    id: root

    readonly property alias controller: controller
    // False while the screen is built ahead behind another page: its start-up work (the
    // connection, the update check) waits until it is shown.
    property bool shown: true

    RoomsScreenController {
        id: controller
        window: root.shown ? root.Window.window : null
    }

    // A notice floats above the bottom bar, not over it.
    readonly property real noticeClearance: visible && shown ? bottomBar.height + bottomBar.anchors.bottomMargin : 0
    onNoticeClearanceChanged: Notices.reserveBottom(root, noticeClearance)
    Component.onCompleted: Notices.reserveBottom(root, noticeClearance)

    // everything the glass panels blur: page, glows, title bar and body
    Item {
        id: content
        anchors.fill: parent

        Rectangle {
            anchors.fill: parent
            color: AppTheme.page
        }
        RoomsAmbientBackground {
            anchors.fill: parent
        }
        RoomsBody {
            id: body
            anchors.top: appBar.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            reserved: 160 - appBar.height
            isLoading: controller.isLoading
            hasError: controller.hasError
            error: controller.error
            rooms: controller.rooms
            onRetry: controller.retry()
            onOpenRoom: (code) => controller.openRoom(code)
            onCreateRoom: controller.showCreateRoomDialog()
            onJoinRoom: controller.showJoinRoomDialog()
            onDirectMessage: controller.showCreateDMDialog()
        }
        RoomsAppBar {
            id: appBar
            anchors.left: parent.left
            anchors.right: parent.right
            hasUser: controller.hasUser
            userName: controller.userName
            avatarUrl: controller.userAvatarUrl
            connectionLost: controller.connectionLost
            onProfileRequested: controller.showProfileMenu()
        }
    }

    RoomsBottomBar {
        id: bottomBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 14
        backdrop: content
        onCreateRoom: controller.showCreateRoomDialog()
        onJoinRoom: controller.showJoinRoomDialog()
        onDirectMessage: controller.showCreateDMDialog()
    }

    // The dialogs and the profile sheet are made when first asked for: unopened, they came to
    // about 3 MB of the rooms screen.
    FirstUseLoader {
        wanted: controller.dialog === RoomsScreenController.CreateRoomDialog
        sourceComponent: Item {
            RoomsGlassDialog {
                readonly property int kind: RoomsScreenController.CreateRoomDialog
                visible: controller.dialog === kind
                onClosed: if (controller.dialog === kind) controller.closeDialog()
                backdrop: content
                iconName: "add-circle"
                title: "Создать комнату"
                message: "Можно указать собственный код или оставить поле пустым."
                hasField: true
                fieldText: controller.roomCodeText
                fieldLabel: "Код комнаты"
                fieldHint: "например: myroom"
                fieldIcon: "hash"
                confirmText: "Создать"
                onFieldEdited: (text) => controller.roomCodeText = text
                onCancelled: controller.closeDialog()
                onConfirmed: controller.confirmCreateRoom()
            }
        }
    }

    FirstUseLoader {
        wanted: controller.dialog === RoomsScreenController.JoinRoomDialog
        sourceComponent: Item {
            RoomsGlassDialog {
                readonly property int kind: RoomsScreenController.JoinRoomDialog
                visible: controller.dialog === kind
                onClosed: if (controller.dialog === kind) controller.closeDialog()
                backdrop: content
                iconName: "login"
                title: "Присоединиться"
                message: "Введите код комнаты, чтобы присоединиться."
                hasField: true
                fieldText: controller.roomCodeText
                fieldLabel: "Код комнаты"
                fieldHint: "например: myroom"
                fieldIcon: "hash"
                confirmText: "Войти"
                onFieldEdited: (text) => controller.roomCodeText = text
                onCancelled: controller.closeDialog()
                onConfirmed: controller.confirmJoinRoom()
            }
        }
    }

    FirstUseLoader {
        wanted: controller.dialog === RoomsScreenController.DirectMessageDialog
        sourceComponent: Item {
            RoomsGlassDialog {
                readonly property int kind: RoomsScreenController.DirectMessageDialog
                visible: controller.dialog === kind
                onClosed: if (controller.dialog === kind) controller.closeDialog()
                backdrop: content
                iconName: "chat"
                title: "Новое сообщение"
                message: "Введите логин пользователя, которому хотите написать."
                hasField: true
                fieldText: controller.loginText
                fieldLabel: "Логин пользователя"
                fieldHint: "например: john"
                fieldIcon: "person"
                confirmText: "Написать"
                onFieldEdited: (text) => controller.loginText = text
                onCancelled: controller.closeDialog()
                onConfirmed: controller.confirmCreateDM()
            }
        }
    }

    FirstUseLoader {
        wanted: controller.dialog === RoomsScreenController.LogoutDialog
        sourceComponent: Item {
            RoomsGlassDialog {
                readonly property int kind: RoomsScreenController.LogoutDialog
                visible: controller.dialog === kind
                onClosed: if (controller.dialog === kind) controller.closeDialog()
                backdrop: content
                iconName: "logout"
                tint: AppTheme.error
                title: "Выйти из аккаунта?"
                message: "После выхода потребуется снова войти в Zelto."
                confirmText: "Выйти"
                onCancelled: controller.closeDialog()
                onConfirmed: controller.confirmLogout()
            }
        }
    }

    FirstUseLoader {
        wanted: controller.dialog === RoomsScreenController.ProfileMenu
        sourceComponent: Item {
            RoomsProfileSheet {
                readonly property int kind: RoomsScreenController.ProfileMenu
                visible: controller.dialog === kind
                onClosed: if (controller.dialog === kind) controller.closeDialog()
                backdrop: content
                userName: controller.userName
                userLogin: controller.userLogin
                avatarUrl: controller.userAvatarUrl
                onEditProfile: controller.editProfile()
                onOpenDiary: {
                    controller.closeDialog()
                    DeepLinks.openLink("zelto://ombrel")
                }
                onSignOut: controller.showLogoutDialog()
                onCancelled: controller.closeDialog()
            }
        }
    }

    FirstUseLoader {
        wanted: controller.updateDialogOpen
        sourceComponent: Item {
            UpdateDialog {
                visible: controller.updateDialogOpen
                message: controller.updateText
                onClosed: if (controller.updateDialogOpen) controller.declineUpdate()
                onUpdateChosen: controller.acceptUpdate()
                onDeclined: controller.declineUpdate()
            }
        }
    }
}
