import QtQuick
import Zelto

// The heading over one day's messages in the chat: the day's name in a small dark pill.
Item {
    id: root

    property string label

    implicitHeight: 36
    height: implicitHeight

    Rectangle {
        anchors.centerIn: parent
        width: text.implicitWidth + 24
        height: 24
        radius: 12
        color: AppTheme.withOpacity(AppTheme.surface, 86)
        border.color: AppTheme.accentLine
        Text {
            id: text
            anchors.centerIn: parent
            text: root.label
            color: AppTheme.secondaryText
            font.pixelSize: 12
            font.weight: Font.DemiBold
            Accessible.role: Accessible.StaticText
            Accessible.name: root.label
        }
    }
}
