import QtQuick
import Zelto

// The first load failed: a cloud-off icon in a red circle, the error and "Повторить".
Column {
    id: root

    property string errorText
    signal retry()

    spacing: 12
    Accessible.role: Accessible.AlertMessage
    Accessible.name: "Не удалось загрузить чат"

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 84; height: 84; radius: 42
        color: AppTheme.withOpacity(AppTheme.error, 12)
        border.color: AppTheme.withOpacity(AppTheme.error, 30)
        Icon { anchors.centerIn: parent; name: "cloud-off"; size: 38; color: AppTheme.error }
    }
    Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: "Не удалось загрузить чат"
        color: AppTheme.text
        font.pixelSize: 19
        font.weight: Font.Bold
        wrapMode: Text.WordWrap
    }
    Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: root.errorText
        color: AppTheme.secondaryText
        font.pixelSize: 14
        wrapMode: Text.WordWrap
    }
    Item { width: 1; height: 4 }
    AccentButton {
        anchors.horizontalCenter: parent.horizontalCenter
        text: "Повторить"
        iconName: "refresh"
        onClicked: root.retry()
    }
}
