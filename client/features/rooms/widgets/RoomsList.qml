import QtQuick
import QtQuick.Controls.Basic
import Zelto

// The scrolling list of rooms: the header, then one glass panel holding a row per room in the
// holder's order, rows divided by faint lines. Side margins 18, or 14 below 360 pixels; 122
// below so the last row scrolls clear of the bottom bar.
Flickable {
    id: root

    property var rooms: []
    readonly property real sideMargin: width < 360 ? 14 : 18

    signal openRoom(string code)

    contentWidth: width
    contentHeight: column.y + column.height + 122
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    ScrollBar.vertical: ThemedScrollBar {}

    Column {
        id: column
        objectName: "listColumn"
        x: root.sideMargin
        y: 12
        width: root.width - 2 * root.sideMargin

        RoomsHeader {
            width: parent.width
            count: root.rooms ? root.rooms.length : 0
        }
        Item { width: 1; height: 18 }
        GlassPanel {
            objectName: "roomsPanel"
            width: parent.width
            height: rows.implicitHeight + 12
            radius: 22
            fill: AppTheme.glass
            borderColor: AppTheme.withOpacity("white", 10)
            shadowOpacity: 0.2

            Column {
                id: rows
                y: 6
                width: parent.width
                Repeater {
                    model: root.rooms
                    delegate: Column {
                        required property var modelData
                        required property int index
                        width: rows.width
                        Rectangle {
                            visible: index > 0
                            x: 18
                            width: parent.width - 18
                            height: 1
                            color: AppTheme.withOpacity("white", 7.5)
                        }
                        Item { width: 1; height: index > 0 ? 3 : 0 }
                        RoomItem {
                            x: 10
                            width: parent.width - 20
                            room: modelData
                            onTap: root.openRoom(modelData.code)
                        }
                        Item { width: 1; height: 3 }
                    }
                }
            }
        }
    }
}
