import QtQuick
import QtQuick.Controls.Basic
import Zelto

// A file inside a bubble: the kind's icon in an accent tile, the name (two lines at most, a
// long one cut in its middle so the extension stays), the size when known and a download
// mark. Activating it opens the file.
AbstractButton {
    id: card

    property string name
    property string sizeText
    property string iconName: "file"
    property real maxWidth: 340

    signal opened()

    implicitWidth: Math.max(Math.min(340, maxWidth), Math.min(240, maxWidth))
    implicitHeight: Math.max(46, textColumn.implicitHeight) + 20
    width: implicitWidth
    padding: 10
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: "Файл " + name
    Accessible.onPressAction: clicked()
    Keys.onReturnPressed: clicked()
    Keys.onSpacePressed: clicked()
    onClicked: opened()

    background: Rectangle {
        radius: 14
        color: card.down ? AppTheme.raised : AppTheme.surface
        border.color: card.visualFocus ? AppTheme.accent : "#26FFD000"
    }
    contentItem: Item {
        Rectangle {
            id: tile
            width: 46; height: 46; radius: 13
            anchors.verticalCenter: parent.verticalCenter
            color: AppTheme.withOpacity(AppTheme.accent, 12)
            Icon { anchors.centerIn: parent; name: card.iconName; size: 22; color: AppTheme.accent }
        }
        Column {
            id: textColumn
            anchors.left: tile.right
            anchors.leftMargin: 10
            anchors.right: mark.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3
            Text {
                id: nameText
                objectName: "fileName"
                width: parent.width
                text: MessageFormat.fileNameText(card.name, font, width)
                color: AppTheme.text
                font.pixelSize: 13
                font.weight: Font.DemiBold
                wrapMode: Text.NoWrap
                maximumLineCount: 2
            }
            Text {
                visible: card.sizeText !== ""
                text: card.sizeText
                color: AppTheme.mutedText
                font.pixelSize: 11
            }
        }
        Rectangle {
            id: mark
            width: 30; height: 30; radius: 15
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            color: AppTheme.withOpacity(AppTheme.accent, 12)
            border.color: AppTheme.withOpacity(AppTheme.accent, 30)
            Icon { anchors.centerIn: parent; name: "download"; size: 16; color: AppTheme.accent }
        }
    }
}
