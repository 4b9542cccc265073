import QtQuick
import Zelto

// The title above the rooms list, with the number of rooms in a small accent badge.
Item {
    id: root

    property int count: 0

    implicitHeight: Math.max(titles.implicitHeight, badge.height)

    Column {
        id: titles
        anchors.left: parent.left
        anchors.right: badge.left
        anchors.rightMargin: 12
        spacing: 3
        Text {
            width: parent.width
            text: "Твои пространства"
            color: AppTheme.text
            font.pixelSize: 20
            font.weight: Font.ExtraBold
            font.letterSpacing: -0.3
            elide: Text.ElideRight
        }
        Text {
            width: parent.width
            text: "Выбери чат и продолжай общение"
            color: AppTheme.secondaryText
            font.pixelSize: 13
            elide: Text.ElideRight
        }
    }

    Rectangle {
        id: badge
        objectName: "countBadge"
        anchors.right: parent.right
        anchors.verticalCenter: titles.verticalCenter
        height: 24
        width: Math.max(24, countText.implicitWidth + 16)
        radius: 12
        color: AppTheme.accent
        Accessible.role: Accessible.StaticText
        Accessible.name: "Комнат: " + root.count
        Text {
            id: countText
            anchors.centerIn: parent
            text: root.count
            color: AppTheme.inkOnAccent
            font.pixelSize: 12
            font.weight: Font.ExtraBold
        }
    }
}
