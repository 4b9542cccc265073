import QtQuick
import QtQuick.Controls.Basic
import Zelto

// One of the sign-in screen's views before the form when the check went wrong: an icon in a
// red circle, a title, the explanation and a retry button.
Item {
    id: root

    property string iconName
    property string title
    property string message
    property string note
    // an optional second, quieter action below the retry button
    property string secondaryText
    signal retry()
    signal secondary()

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 48)
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: Math.min(parent.width - 48, 440)
            x: (parent.width - width) / 2
            y: Math.max(24, (parent.height - implicitHeight) / 2)
            spacing: 0

            Rectangle {
                width: 82
                height: 82
                radius: 41
                anchors.horizontalCenter: parent.horizontalCenter
                color: AppTheme.withOpacity(AppTheme.error, 12)
                border.color: AppTheme.withOpacity(AppTheme.error, 35)
                border.width: 1
                Icon {
                    anchors.centerIn: parent
                    name: root.iconName
                    size: 38
                    color: AppTheme.error
                }
            }
            Item { width: 1; height: 24 }
            Text {
                width: parent.width
                text: root.title
                color: AppTheme.text
                font: AppTheme.headlineMedium
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }
            Item { width: 1; height: 12 }
            Text {
                width: parent.width
                text: root.message
                color: AppTheme.secondaryText
                font: AppTheme.bodyMedium
                lineHeight: 1.35
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }
            Item { width: 1; height: root.note !== "" ? 10 : 0 }
            Text {
                visible: root.note !== ""
                width: parent.width
                text: root.note
                color: AppTheme.mutedText
                font: AppTheme.bodySmall
                lineHeight: 1.3
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }
            Item { width: 1; height: 28 }
            AccentButton {
                id: retryButton
                objectName: "retryButton"
                width: 190
                height: 52
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Повторить"
                iconName: "refresh"
                focus: true
                onClicked: root.retry()
            }
            Item { width: 1; height: root.secondaryText !== "" ? 8 : 0 }
            FlatTextButton {
                objectName: "secondaryButton"
                visible: root.secondaryText !== ""
                anchors.horizontalCenter: parent.horizontalCenter
                text: root.secondaryText
                ink: AppTheme.secondaryText
                onClicked: root.secondary()
            }
        }
    }
}
