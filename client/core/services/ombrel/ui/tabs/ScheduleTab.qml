import QtQuick
import Zelto

// The "Расписание" tab. Placeholder until the tab's own page is built: it only names the tab.
Item {
    id: root

    property QtObject api: null
    property var user: ({})
    property Item backdrop: null
    property real bottomInset: 0
    signal switchTab(int index)

    Accessible.role: Accessible.PageTab
    Accessible.name: "Расписание"

    EmptyState {
        anchors.centerIn: parent
        anchors.verticalCenterOffset: -root.bottomInset / 2
        iconName: "info"
        text: "Расписание"
    }
}
