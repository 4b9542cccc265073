import QtQuick
import Zelto

// The diary's snack bar: a text on 0xFF151515 near the bottom that goes away by itself.
Rectangle {
    id: root

    function show(message) {
        label.text = message
        root.visible = true
        timer.restart()
    }

    visible: false
    z: 100
    anchors.horizontalCenter: parent.horizontalCenter
    anchors.bottom: parent.bottom
    anchors.bottomMargin: 100
    width: Math.min(parent.width - 32, label.implicitWidth + 40)
    height: label.implicitHeight + 28
    radius: 14
    color: DiaryColors.surface
    Accessible.role: Accessible.AlertMessage
    Accessible.name: label.text

    Text {
        id: label
        anchors.centerIn: parent
        width: parent.width - 40
        color: DiaryColors.text
        font.pixelSize: 14
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }
    Timer { id: timer; interval: 4000; onTriggered: root.visible = false }
}
