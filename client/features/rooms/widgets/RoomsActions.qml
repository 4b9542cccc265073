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

    Row {
        id: row
        visible: !root.stacked
        width: parent.width
        spacing: 10
        readonly property real cell: (width - 2 * spacing) / 3
        RoomsLargeAction {
            objectName: "rowCreate"
            width: row.cell
            iconName: "add"
            label: "Создать"
            onClicked: root.createRoom()
        }
        RoomsLargeAction {
            objectName: "rowJoin"
            width: row.cell
            iconName: "login"
            label: "Войти"
            onClicked: root.joinRoom()
        }
        RoomsLargeAction {
            objectName: "rowDirect"
            width: row.cell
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
            objectName: "columnCreate"
            width: column.width
            iconName: "add"
            label: "Создать комнату"
            onClicked: root.createRoom()
        }
        RoomsLargeAction {
            objectName: "columnJoin"
            width: column.width
            iconName: "login"
            label: "Присоединиться"
            onClicked: root.joinRoom()
        }
        RoomsLargeAction {
            objectName: "columnDirect"
            width: column.width
            iconName: "chat"
            label: "Написать сообщение"
            onClicked: root.directMessage()
        }
    }
}
