import QtQuick
import Zelto

// A failed load: on glass (corners 24) the crossed-out cloud, "Не удалось загрузить данные",
// the error in small grey lines and "Повторить".
GlassContainer {
    id: root
    property string errorText
    signal retry()

    radius: 24
    padding: 24
    width: parent ? Math.min(parent.width - 40, 420) : 360
    implicitHeight: column.implicitHeight + 2 * padding
    Accessible.role: Accessible.Pane
    Accessible.name: "Не удалось загрузить данные"

    Column {
        id: column
        width: parent.width
        spacing: 14
        HeroIcon { anchors.horizontalCenter: parent.horizontalCenter; iconName: "cloud-off"; size: 70 }
        Text {
            width: parent.width
            text: "Не удалось загрузить данные"
            color: DiaryColors.text
            font.pixelSize: 18
            font.weight: Font.Bold
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Text {
            width: parent.width
            text: root.errorText
            color: DiaryColors.secondaryText
            font.pixelSize: 13
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        PrimaryButton {
            width: parent.width
            label: "Повторить"
            iconName: "refresh"
            onTriggered: root.retry()
        }
    }
}
