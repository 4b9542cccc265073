import QtQuick
import QtQuick.Controls.Basic
import Zelto

// The scrolling list of rooms: the header, then one glass panel holding a row per room in the
// holder's order, rows divided by faint lines. Side margins 18, or 14 below 360 pixels; 122
// below so the last row scrolls clear of the bottom bar.
//
// Only the rows on screen (and a few ahead) exist: a long list costs no more memory or start-up
// time than a screenful. Rows are all 81 high (the first one's divider is hidden), so the list
// knows its exact length without making every row.
ListView {
    id: root

    property var rooms: []
    readonly property real sideMargin: width < 360 ? 14 : 18
    // divider 1, gap 3, row 74, gap 3
    readonly property int rowHeight: 81
    // the panel reaches 2 above the first row's divider (6 above its row) and 6 below the last
    readonly property real panelTop: (headerItem ? headerItem.y + headerItem.height : 0) - 2

    signal openRoom(string code)

    model: rooms
    topMargin: 12
    bottomMargin: 6 + 122
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    // Tab walks the rows: the focused row is brought on screen, so the rows beyond it are made
    // as the focus reaches them.
    keyNavigationEnabled: false
    ScrollBar.vertical: ThemedScrollBar {}
    Accessible.role: Accessible.List
    Accessible.name: "Комнаты"

    header: Item {
        width: root.width
        height: title.height + 18 + 2
        RoomsHeader {
            id: title
            x: root.sideMargin
            width: root.width - 2 * root.sideMargin
            count: root.count
        }
    }

    // behind the rows, scrolling with them
    GlassPanel {
        objectName: "roomsPanel"
        parent: root.contentItem
        z: -1
        visible: root.count > 0
        x: root.sideMargin
        y: root.panelTop
        width: root.width - 2 * root.sideMargin
        height: root.count * root.rowHeight + 8
        radius: 22
        fill: AppTheme.glass
        borderColor: AppTheme.withOpacity("white", 10)
        shadowOpacity: 0.2
    }

    delegate: Item {
        id: row
        required property var modelData
        required property int index
        x: root.sideMargin
        width: root.width - 2 * root.sideMargin
        height: root.rowHeight

        Rectangle {
            visible: row.index > 0
            x: 18
            width: parent.width - 18
            height: 1
            color: AppTheme.withOpacity("white", 7.5)
        }
        RoomItem {
            objectName: "roomRow"
            x: 10
            y: 4
            width: parent.width - 20
            room: row.modelData
            onTap: root.openRoom(row.modelData.code)
            onActiveFocusChanged: {
                if (!activeFocus)
                    return
                root.currentIndex = row.index
                root.positionViewAtIndex(row.index, ListView.Contain)
            }
        }
    }
}
