import QtQuick
import Zelto

// A rounded tile tinted with a colour, holding an icon in that colour.
Rectangle {
    id: root

    property string iconName
    property color tint: AppTheme.accent
    property real iconSize: 20
    property bool filledIcon: false

    implicitWidth: 40
    implicitHeight: 40
    radius: 12
    color: AppTheme.withOpacity(tint, 14)
    border.color: AppTheme.withOpacity(tint, 22)
    border.width: 1

    Icon {
        anchors.centerIn: parent
        name: root.iconName
        size: root.iconSize
        color: root.tint
        fillColor: root.filledIcon ? root.tint : "transparent"
    }
}
