import QtQuick
import QtQuick.Controls.Basic
import Zelto

// Shown when the rooms could not be loaded: the cloud-off sign, the error text as the rooms
// holder gives it, and "Повторить".
Flickable {
    id: root

    property string error
    property real reserved: 160

    signal retry()

    contentWidth: width
    contentHeight: Math.max(height - reserved, content.implicitHeight) + 24
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    Item {
        width: root.width
        height: Math.max(root.height - root.reserved, content.implicitHeight)

        Column {
            id: content
            x: 28
            width: parent.width - 56
            anchors.verticalCenter: parent.verticalCenter
            spacing: 0

            Rectangle {
                width: 78
                height: 78
                radius: 39
                anchors.horizontalCenter: parent.horizontalCenter
                color: AppTheme.withOpacity(AppTheme.error, 12)
                border.color: AppTheme.withOpacity(AppTheme.error, 30)
                border.width: 1
                Icon {
                    anchors.centerIn: parent
                    name: "cloud-off"
                    size: 34
                    color: AppTheme.error
                }
            }
            Item { width: 1; height: 20 }
            Text {
                width: parent.width
                text: "Не удалось загрузить чаты"
                color: AppTheme.text
                font.pixelSize: 20
                font.weight: Font.ExtraBold
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }
            Item { width: 1; height: 8 }
            Text {
                objectName: "errorText"
                width: parent.width
                text: root.error
                color: AppTheme.secondaryText
                font.pixelSize: 14
                lineHeight: 1.3
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 22 }
            RoomsDialogButton {
                text: "Повторить"
                tint: AppTheme.accent
                filled: true
                width: Math.min(parent.width, 220)
                anchors.horizontalCenter: parent.horizontalCenter
                onClicked: root.retry()
            }
        }
    }
}
