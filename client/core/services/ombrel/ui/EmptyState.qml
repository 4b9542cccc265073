import QtQuick
import Zelto

// A centred empty view: a hero icon of size 82 and the grey text under it.
Column {
    id: root
    property string iconName: "info"
    property string text

    spacing: 16
    HeroIcon { anchors.horizontalCenter: parent.horizontalCenter; iconName: root.iconName; size: 82 }
    Text {
        width: Math.min(implicitWidth, 320)
        anchors.horizontalCenter: parent.horizontalCenter
        text: root.text
        color: DiaryColors.secondaryText
        font.pixelSize: 15
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }
}
