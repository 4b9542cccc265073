import QtQuick
import QtQuick.Controls.Basic
import Zelto

// The web diary page: an app bar (0xFF111111, white, "Школьный дневник", a back control) over
// the site. This build has no embedded web view, so the address opens in the system browser
// and the page says so; "Открыть снова" opens it once more.
Page {
    id: root

    property string address
    signal closed()

    Accessible.role: Accessible.Pane
    Accessible.name: "Школьный дневник"
    background: Rectangle { color: DiaryColors.page }
    focus: true
    Keys.onEscapePressed: root.closed()

    function openExternally() {
        if (address.startsWith("https://") || address.startsWith("http://"))
            Qt.openUrlExternally(address)
    }
    Component.onCompleted: openExternally()

    header: Rectangle {
        height: 56
        color: DiaryColors.webBar
        AbstractButton {
            id: back
            x: 4
            width: 48
            height: 48
            anchors.verticalCenter: parent.verticalCenter
            Accessible.role: Accessible.Button
            Accessible.name: "Назад"
            Accessible.onPressAction: root.closed()
            onClicked: root.closed()
            contentItem: Item { Icon { anchors.centerIn: parent; name: "back"; size: 22; color: DiaryColors.white } }
            background: Item {}
        }
        Text {
            anchors.left: back.right
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: "Школьный дневник"
            color: DiaryColors.white
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
    }

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 380)
        spacing: 18
        EmptyState {
            anchors.horizontalCenter: parent.horizontalCenter
            iconName: "browser"
            text: "Веб-дневник открыт в браузере."
        }
        PrimaryButton {
            width: parent.width
            label: "Открыть снова"
            iconName: "refresh"
            onTriggered: root.openExternally()
        }
    }
}
