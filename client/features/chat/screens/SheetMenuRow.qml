import QtQuick
import QtQuick.Controls.Basic
import Zelto

// One entry of a menu sheet: the icon in a tinted tile, the label and a chevron, in one colour.
ItemDelegate {
    id: row

    property string iconName
    property string label
    property color tint: AppTheme.text

    height: 56
    padding: 8
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.MenuItem
    Accessible.name: label
    Accessible.onPressAction: clicked()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    Keys.onSpacePressed: clicked()

    background: Rectangle {
        radius: 16
        color: row.down ? AppTheme.withOpacity(row.tint, 14)
                        : row.hovered || row.visualFocus ? AppTheme.withOpacity(row.tint, 7) : "transparent"
        border.color: row.visualFocus ? AppTheme.withOpacity(row.tint, 50) : "transparent"
    }
    contentItem: Row {
        spacing: 12
        Rectangle {
            width: 38; height: 38; radius: 12
            anchors.verticalCenter: parent.verticalCenter
            color: AppTheme.withOpacity(row.tint, 9)
            Icon { anchors.centerIn: parent; name: row.iconName; size: 20; color: row.tint }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: row.availableWidth - 38 - 20 - 2 * parent.spacing
            text: row.label
            color: row.tint
            font.pixelSize: 14
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron-right"
            size: 18
            color: row.tint
            opacity: 0.7
        }
    }
}
