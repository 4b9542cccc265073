import QtQuick
import Zelto

// A room without messages: a chat icon in an accent circle and an invitation to write.
Column {
    spacing: 14
    Accessible.role: Accessible.StaticText
    Accessible.name: "Пока здесь тихо"

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 84; height: 84; radius: 42
        color: AppTheme.withOpacity(AppTheme.accent, 12)
        border.color: AppTheme.withOpacity(AppTheme.accent, 30)
        Icon { anchors.centerIn: parent; name: "chat"; size: 38; color: AppTheme.accent }
    }
    Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: "Пока здесь тихо"
        color: AppTheme.text
        font.pixelSize: 20
        font.weight: Font.Bold
    }
    Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        textFormat: Text.RichText
        text: MessageFormat.emojiHtml("Напишите первое сообщение\nи начните общение 🐻")
        color: AppTheme.secondaryText
        font.pixelSize: 14
        lineHeight: 1.3
        wrapMode: Text.WordWrap
    }
}
