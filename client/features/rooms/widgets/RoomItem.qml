import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Window
import Zelto

// One row of the rooms list: avatar, name, status line and the unread badge. `room` is a map
// with code, displayName, displayAvatar, type, isOnline and unreadCount; `tap` fires on a
// click, Enter or Space.
AbstractButton {
    id: control

    property var room: ({})
    signal tap()

    readonly property int unreadCount: room && room.unreadCount ? room.unreadCount : 0
    readonly property bool hasUnread: unreadCount > 0
    readonly property bool isDm: room && room.type === "dm"
    readonly property bool isOnline: room ? room.isOnline === true : false
    readonly property string badgeText: badgeTextFor(unreadCount)
    readonly property string statusText: isDm ? (isOnline ? "В сети" : "Личный чат") : "Групповой чат"

    // Point size for a fractional pixel size (pixelSize takes whole pixels only).
    function points(pixels) {
        const dpi = Screen.logicalPixelDensity > 0 ? Screen.logicalPixelDensity * 25.4 : 96
        return pixels * 72 / dpi
    }

    // "" when there is no badge to show.
    function badgeTextFor(count) {
        if (count <= 0)
            return ""
        return count > 99 ? "99+" : String(count)
    }

    implicitHeight: 74
    leftPadding: 12
    rightPadding: 14
    topPadding: 11
    bottomPadding: 11
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: room ? room.displayName || "" : ""
    Accessible.description: statusText + (hasUnread ? ", непрочитанных: " + badgeText : "")
    Accessible.onPressAction: control.tap()
    Keys.onReturnPressed: control.tap()
    Keys.onEnterPressed: control.tap()
    onClicked: control.tap()

    background: Rectangle {
        objectName: "rowBackground"
        radius: 16
        color: control.hasUnread ? AppTheme.withOpacity(AppTheme.accent, 7) : "transparent"
        border.width: control.visualFocus ? 1.5 : 0
        border.color: AppTheme.accent
        // press splash and hover highlight over the row's own fill
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: control.pressed ? AppTheme.withOpacity(AppTheme.accent, 8)
                                   : control.hovered ? AppTheme.withOpacity(AppTheme.accent, 4)
                                                     : "transparent"
        }
    }

    contentItem: Item {
        implicitHeight: avatar.height

        UserAvatar {
            id: avatar
            anchors.verticalCenter: parent.verticalCenter
            size: 52
            imageUrl: control.room && control.room.displayAvatar ? control.room.displayAvatar : ""
            name: control.room && control.room.displayName ? control.room.displayName : ""
            isOnline: control.isOnline
            showOnlineIndicator: true
        }

        Column {
            anchors.left: avatar.right
            anchors.leftMargin: 13
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 5

            Row {
                width: parent.width
                spacing: 7
                Text {
                    id: nameText
                    objectName: "nameText"
                    width: Math.min(implicitWidth, parent.width - (nameDot.visible ? nameDot.width + parent.spacing : 0))
                    text: control.room && control.room.displayName ? control.room.displayName : ""
                    color: AppTheme.text
                    font.pointSize: control.points(15.5)
                    font.weight: control.hasUnread ? Font.Bold : Font.DemiBold
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Rectangle {
                    id: nameDot
                    objectName: "nameDot"
                    visible: control.isDm && control.isOnline
                    width: 7
                    height: 7
                    radius: 3.5
                    color: AppTheme.success
                    anchors.verticalCenter: nameText.verticalCenter
                }
            }

            Row {
                width: parent.width
                spacing: 8
                Text {
                    objectName: "statusText"
                    width: Math.min(implicitWidth, parent.width - (badge.visible ? badge.width + parent.spacing : 0))
                    text: control.statusText
                    color: control.isDm && control.isOnline ? AppTheme.withOpacity(AppTheme.success, 85)
                                                            : AppTheme.mutedText
                    font.pointSize: control.points(12.5)
                    font.weight: Font.Medium
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    anchors.verticalCenter: parent.verticalCenter
                }
                Rectangle {
                    id: badge
                    objectName: "unreadBadge"
                    visible: control.hasUnread
                    height: 22
                    width: Math.max(22, badgeLabel.implicitWidth + 12)
                    radius: 11
                    color: AppTheme.accent
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        id: badgeLabel
                        objectName: "badgeLabel"
                        anchors.centerIn: parent
                        text: control.badgeText
                        color: AppTheme.inkOnAccent
                        font.pixelSize: 11
                        font.weight: Font.ExtraBold
                    }
                }
            }
        }
    }
}
