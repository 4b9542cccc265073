import QtQuick
import QtQuick.Controls.Basic
import Zelto

// The floating glass bar at the bottom of the rooms screen with its three actions.
GlassPanel {
    id: root

    signal createRoom()
    signal joinRoom()
    signal directMessage()

    component BottomAction: AbstractButton {
        id: action
        property string iconName
        property string label
        property bool filledIcon: false
        focusPolicy: Qt.StrongFocus
        hoverEnabled: true
        Accessible.role: Accessible.Button
        Accessible.name: label
        Accessible.onPressAction: action.clicked()
        Keys.onReturnPressed: action.clicked()
        Keys.onEnterPressed: action.clicked()
        background: Rectangle {
            radius: 20
            color: action.pressed ? AppTheme.withOpacity(AppTheme.accent, 8)
                                  : action.hovered ? AppTheme.withOpacity("white", 5) : "transparent"
            border.width: action.visualFocus ? 1.5 : 0
            border.color: AppTheme.accent
        }
        contentItem: Item {
            Column {
                anchors.centerIn: parent
                spacing: 5
                RoomsIconTile {
                    width: 42
                    height: 32
                    radius: 11
                    iconSize: 19
                    iconName: action.iconName
                    filledIcon: action.filledIcon
                    anchors.horizontalCenter: parent.horizontalCenter
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: action.label
                    color: AppTheme.text
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    maximumLineCount: 1
                }
            }
        }
    }

    height: 76
    radius: 28
    blurRadius: 48
    fill: AppTheme.withOpacity(AppTheme.surface, 72)
    borderColor: AppTheme.withOpacity("white", 9)
    shadowOpacity: 0.3
    shadowBlur: 30

    Row {
        anchors.fill: parent
        anchors.margins: 6
        readonly property real cell: width / 3
        BottomAction {
            width: parent.cell
            height: parent.height
            iconName: "add"
            label: "Создать"
            onClicked: root.createRoom()
        }
        BottomAction {
            width: parent.cell
            height: parent.height
            iconName: "login"
            label: "Войти"
            onClicked: root.joinRoom()
        }
        BottomAction {
            width: parent.cell
            height: parent.height
            iconName: "chat"
            filledIcon: true
            label: "ЛС"
            onClicked: root.directMessage()
        }
    }
}
