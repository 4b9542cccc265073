import QtQuick
import QtQuick.Controls.Basic
import Zelto

// Shown when the account has no rooms: the hero icon, an invitation and the three actions.
// Compact below 380 pixels of width (narrower margins, smaller icon).
Flickable {
    id: root

    readonly property bool compact: width < 380
    readonly property real sideMargin: compact ? 20 : 28
    readonly property real heroSize: compact ? 78 : 94
    readonly property real heroGap: compact ? 18 : 24
    // the room left for the bottom bar and the title bar
    property real reserved: 160
    readonly property alias actions: actions

    signal createRoom()
    signal joinRoom()
    signal directMessage()

    contentWidth: width
    contentHeight: Math.max(height - reserved, content.implicitHeight) + 24
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    ScrollBar.vertical: ThemedScrollBar {}

    Item {
        width: root.width
        height: Math.max(root.height - root.reserved, content.implicitHeight)

        Column {
            id: content
            x: root.sideMargin
            width: root.width - 2 * root.sideMargin
            anchors.verticalCenter: parent.verticalCenter

            // the hero icon: a glowing accent circle with the forum icon
            Item {
                width: parent.width
                height: root.heroSize
                SoftGlow {
                    anchors.fill: hero
                    glowRadius: root.heroSize * 0.22
                    spread: 0.1
                    cornerRadius: hero.radius + glowRadius
                    color: AppTheme.withOpacity(AppTheme.accent, 28)
                }
                RadialDisc {
                    id: hero
                    objectName: "hero"
                    readonly property real radius: width / 2
                    width: root.heroSize
                    height: root.heroSize
                    anchors.horizontalCenter: parent.horizontalCenter
                    centreOffset: Qt.point(-width * 0.18, -height * 0.18)
                    inner: "#FFFFE680"
                    midColor: AppTheme.accent
                    midPosition: 0.55
                    outer: "#FFB89400"
                }
                Icon {
                    anchors.centerIn: hero
                    name: "forum"
                    size: root.heroSize * 0.4
                    color: AppTheme.inkOnAccent
                }
            }
            Item { width: 1; height: root.heroGap }
            Text {
                width: parent.width
                text: "Готовы к новому чату?"
                color: AppTheme.text
                font.pixelSize: 24
                font.weight: Font.ExtraBold
                font.letterSpacing: -0.4
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }
            Item { width: 1; height: 10 }
            Text {
                width: parent.width
                text: "Создай пространство для друзей\nили начни личный диалог."
                color: AppTheme.secondaryText
                font.pixelSize: 15
                lineHeight: 1.3
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }
            Item { width: 1; height: 28 }
            RoomsActions {
                id: actions
                objectName: "actions"
                width: parent.width
                onCreateRoom: root.createRoom()
                onJoinRoom: root.joinRoom()
                onDirectMessage: root.directMessage()
            }
        }
    }
}
