import QtQuick
import QtQuick.Controls.Basic
import Zelto

// The diary's main screen: the app bar (yellow dot, "Ombrel", the tab's subtitle, the glass
// avatar with the profile menu), every tab page of the role alive at once with only the
// selected one visible, and the floating glass bar with the tab items and "Веб".
Item {
    id: root

    property QtObject api: null
    property var user: ({})
    property int zeltoUserId: 0
    property string zeltoToken: ""
    property StackView diaryStack: null
    signal signOutRequested()
    signal leaveRequested()

    Accessible.role: Accessible.Pane
    Accessible.name: "Ombrel"
    focus: true
    Keys.onEscapePressed: root.leaveRequested()

    DiaryShellController {
        id: shell
        user: root.user
        zeltoUserId: root.zeltoUserId
        zeltoToken: root.zeltoToken
        onSnack: text => snackBar.show(text)
        onPasswordRequested: passwordDialog.open()
        onWebDiaryRequested: url => {
            if (root.diaryStack) {
                const page = root.diaryStack.push(webPage, { "address": url })
                page.closed.connect(() => { root.diaryStack.pop(); shell.webDiaryClosed() })
            } else {
                shell.webDiaryClosed()
            }
        }
    }

    AmbientBackground { id: ambient; anchors.fill: parent }

    // The tab pages start below the app bar and run on behind the bottom bar.
    Item {
        id: body
        anchors.fill: parent
        anchors.topMargin: appBar.height
        Repeater {
            model: shell.tabs
            delegate: Loader {
                required property var modelData
                required property int index
                anchors.fill: parent
                visible: index === shell.selectedIndex
                source: Qt.resolvedUrl("tabs/" + modelData.key + ".qml")
                onLoaded: {
                    item.api = root.api
                    if (item.hasOwnProperty("user"))
                        item.user = root.user
                    if (item.hasOwnProperty("bottomInset"))
                        item.bottomInset = Qt.binding(() => bar.height + 24)
                    if (item.hasOwnProperty("backdrop"))
                        item.backdrop = ambient
                    if (item.hasOwnProperty("diaryStack"))
                        item.diaryStack = root.diaryStack
                    if (item.switchTab)
                        item.switchTab.connect(i => shell.selectTab(i))
                }
            }
        }
    }

    Item {
        id: appBar
        width: parent.width
        height: 76
        Row {
            x: 20
            anchors.verticalCenter: parent.verticalCenter
            spacing: 0
            Column {
                spacing: 2
                Row {
                    spacing: 8
                    Rectangle {
                        width: 8; height: 8; radius: 4
                        anchors.verticalCenter: parent.verticalCenter
                        color: DiaryColors.accent
                        layer.enabled: false
                        Rectangle {
                            anchors.centerIn: parent
                            width: 16; height: 16; radius: 8
                            z: -1
                            color: DiaryColors.alpha(DiaryColors.accent, 65)
                            opacity: 0.35
                        }
                    }
                    Text {
                        text: "Ombrel"
                        color: DiaryColors.text
                        font.pixelSize: 22
                        font.weight: Font.Bold
                    }
                }
                Text {
                    objectName: "shellSubtitle"
                    text: shell.subtitle
                    color: DiaryColors.secondaryText
                    font.pixelSize: 13
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
        AbstractButton {
            id: avatarButton
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            width: 43
            height: 43
            Accessible.role: Accessible.Button
            Accessible.name: "Профиль"
            Accessible.onPressAction: profileMenu.open()
            onClicked: profileMenu.open()
            contentItem: GlassAvatar {}
            background: Item {}
        }
    }

    GlassContainer {
        id: bar
        objectName: "diaryNavigationBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 12
        height: 76
        radius: 24
        padding: 6
        backdrop: ambient
        Accessible.role: Accessible.PageTabList
        Accessible.name: "Разделы дневника"

        Row {
            id: items
            anchors.fill: parent
            readonly property real itemWidth: width / (shell.tabs.length + 1)
            Repeater {
                model: shell.tabs
                delegate: NavigationItem {
                    required property var modelData
                    required property int index
                    width: items.itemWidth
                    height: items.height
                    iconName: modelData.icon
                    label: modelData.label
                    selected: index === shell.selectedIndex
                    onClicked: shell.selectTab(index)
                }
            }
            NavigationItem {
                objectName: "webItem"
                width: items.itemWidth
                height: items.height
                iconName: "browser"
                label: shell.webLabel
                selected: false
                onClicked: shell.openWebDiary()
            }
        }
    }

    DiaryProfileMenu {
        id: profileMenu
        objectName: "diaryProfileMenu"
        backdrop: ambient
        name: shell.name
        roleText: shell.roleText
        onSignOut: {
            profileMenu.close()
            root.signOutRequested()
        }
    }

    ManualPasswordDialog {
        id: passwordDialog
        objectName: "manualPasswordDialog"
        backdrop: ambient
        onFinished: password => shell.passwordDialogClosed(password)
    }

    DiarySnackBar { id: snackBar }

    Component {
        id: webPage
        DiaryWebViewPage {}
    }
}
