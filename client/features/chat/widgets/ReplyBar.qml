import QtQuick
import QtQuick.Controls.Basic
import Zelto

// Above the composer while the next message answers another: who and what is answered, and a
// cross that forgets it.
Rectangle {
    id: root

    objectName: "replyBar"
    property string nick
    property string text

    signal cancel()

    implicitHeight: 48
    color: Qt.rgba(0.08, 0.08, 0.08, 0.92)
    Accessible.role: Accessible.StaticText
    Accessible.name: "Ответ на сообщение " + nick + ": " + text

    Rectangle { width: parent.width; height: 1; color: AppTheme.accentLine }

    Rectangle {
        id: mark
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 3
        height: 32
        radius: 1.5
        color: AppTheme.accent
    }
    Column {
        anchors.left: mark.right
        anchors.leftMargin: 10
        anchors.right: close.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        Text {
            width: parent.width
            text: "Ответ: " + root.nick
            color: AppTheme.accent
            font.pixelSize: 12
            font.weight: Font.Bold
            elide: Text.ElideRight
        }
        Text {
            width: parent.width
            text: root.text
            color: AppTheme.secondaryText
            font.pixelSize: 12
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
    IconButton {
        id: close
        objectName: "cancelReply"
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        iconName: "close"
        label: "Отменить ответ"
        onClicked: root.cancel()
    }
}
