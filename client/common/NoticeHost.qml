import QtQuick
import QtQuick.Templates as T
import Zelto

// Draws the notice of the Notices singleton: floating 16 from the sides and from the bottom
// (above the shown screen's bottom controls), radius 16 with a faint white border, an optional
// icon, 10 between icon and text. It lives in the window's overlay above every dialog and
// sheet, so a notice raised while one is open is not drawn under its dimming.
Item {
    id: root

    parent: T.Overlay.overlay
    anchors.fill: parent
    z: 1000

    Rectangle {
        id: card
        objectName: "noticeCard"
        readonly property bool shown: Notices.visible
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: AppTheme.noticeMargin
        // above what the shown screen keeps at the bottom (a chat's composer, a bottom bar)
        y: shown ? parent.height - height - AppTheme.noticeMargin - Notices.bottomClearance
                 : parent.height + 8
        height: row.implicitHeight + 28
        radius: Notices.radius > 0 ? Notices.radius : AppTheme.noticeRadius
        color: Notices.background.a > 0 ? Notices.background : AppTheme.noticeFill
        border.color: AppTheme.withOpacity("white", 12)
        border.width: 1
        opacity: shown ? 1 : 0
        visible: opacity > 0
        Accessible.role: Accessible.AlertMessage
        Accessible.name: Notices.text

        Behavior on y { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }
        Behavior on opacity { NumberAnimation { duration: 180 } }

        Row {
            id: row
            anchors.verticalCenter: parent.verticalCenter
            x: 16
            width: parent.width - 32
            spacing: 10
            Icon {
                id: icon
                visible: Notices.icon !== ""
                name: Notices.icon
                color: Notices.textColor
                size: 20
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                width: row.width - (icon.visible ? icon.width + row.spacing : 0)
                text: Notices.text
                color: Notices.textColor
                font: AppTheme.noticeFont
                wrapMode: Text.WordWrap
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
