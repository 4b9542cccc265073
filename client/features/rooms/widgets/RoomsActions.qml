import QtQuick
import Zelto

// The three actions of the empty rooms view: one row of short labels from 330 pixels of width
// on, a column of long labels below that.
Item {
    id: root

    readonly property bool stacked: width < 330

    signal createRoom()
    signal joinRoom()
    signal directMessage()

    implicitHeight: stacked ? column.implicitHeight : row.implicitHeight

    // One label size for the actions of a layout, the largest at which its longest label fits
    // (down to 10), so no action looks smaller than its neighbours.
    readonly property int fullSize: 14
    function fittingSize(space, widest) {
        if (widest <= space)
            return fullSize
        return Math.max(10, Math.floor(fullSize * space / widest))
    }
    component LabelMetrics: TextMetrics {
        font.pixelSize: root.fullSize
        font.weight: Font.Bold
    }
    LabelMetrics { id: rowCreateText; text: "Создать" }
    LabelMetrics { id: rowJoinText; text: "Войти" }
    LabelMetrics { id: rowDirectText; text: "ЛС" }
    LabelMetrics { id: columnCreateText; text: "Создать комнату" }
    LabelMetrics { id: columnJoinText; text: "Присоединиться" }
    LabelMetrics { id: columnDirectText; text: "Написать сообщение" }
    readonly property real rowLabelSize: fittingSize(rowCreate.labelSpace,
        Math.max(rowCreateText.advanceWidth, rowJoinText.advanceWidth, rowDirectText.advanceWidth))
    readonly property real columnLabelSize: fittingSize(columnCreate.labelSpace,
        Math.max(columnCreateText.advanceWidth, columnJoinText.advanceWidth,
                 columnDirectText.advanceWidth))

    Row {
        id: row
        visible: !root.stacked
        width: parent.width
        spacing: 10
        readonly property real cell: (width - 2 * spacing) / 3
        RoomsLargeAction {
            id: rowCreate
            objectName: "rowCreate"
            width: row.cell
            labelSize: root.rowLabelSize
            iconName: "add"
            label: "Создать"
            onClicked: root.createRoom()
        }
        RoomsLargeAction {
            objectName: "rowJoin"
            width: row.cell
            labelSize: root.rowLabelSize
            iconName: "login"
            label: "Войти"
            onClicked: root.joinRoom()
        }
        RoomsLargeAction {
            objectName: "rowDirect"
            width: row.cell
            labelSize: root.rowLabelSize
            iconName: "chat"
            label: "ЛС"
            onClicked: root.directMessage()
        }
    }

    Column {
        id: column
        visible: root.stacked
        width: parent.width
        spacing: 10
        RoomsLargeAction {
            id: columnCreate
            objectName: "columnCreate"
            width: column.width
            labelSize: root.columnLabelSize
            iconName: "add"
            label: "Создать комнату"
            onClicked: root.createRoom()
        }
        RoomsLargeAction {
            objectName: "columnJoin"
            width: column.width
            labelSize: root.columnLabelSize
            iconName: "login"
            label: "Присоединиться"
            onClicked: root.joinRoom()
        }
        RoomsLargeAction {
            objectName: "columnDirect"
            width: column.width
            labelSize: root.columnLabelSize
            iconName: "chat"
            label: "Написать сообщение"
            onClicked: root.directMessage()
        }
    }
}
