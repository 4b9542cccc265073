import QtQuick
import QtQuick.Controls.Basic
import Zelto

// One tile of the attachment menu: the icon in an accent circle and the label below.
AbstractButton {
    id: tile

    property string iconName
    property string label
    property bool compact: false

    height: (compact ? 38 : 44) + (compact ? 6 : 8) + labelText.implicitHeight + 2 * (compact ? 12 : 15)
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: clicked()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    Keys.onSpacePressed: clicked()
    Keys.onRightPressed: nextItemInFocusChain().forceActiveFocus()
    Keys.onLeftPressed: nextItemInFocusChain(false).forceActiveFocus()

    background: Rectangle {
        radius: 18
        color: tile.down ? AppTheme.withOpacity("white", 10) : AppTheme.withOpacity("white", tile.hovered ? 8 : 5.5)
        border.color: tile.visualFocus ? AppTheme.accent : AppTheme.withOpacity("white", 8)
    }
    contentItem: Item {
        Column {
            anchors.centerIn: parent
            spacing: tile.compact ? 6 : 8
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: tile.compact ? 38 : 44
                height: width
                radius: width / 2
                color: AppTheme.withOpacity(AppTheme.accent, 14)
                Icon { anchors.centerIn: parent; name: tile.iconName; size: tile.compact ? 21 : 24; color: AppTheme.accent }
            }
            Text {
                id: labelText
                width: tile.width - 8
                horizontalAlignment: Text.AlignHCenter
                text: tile.label
                color: AppTheme.text
                font.pixelSize: tile.compact ? 11 : 12
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
    }
}
