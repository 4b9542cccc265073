import QtQuick
import Zelto

// The rooms screen's body, the first that holds: loading, the error view, the empty view,
// the list.
Item {
    id: root

    property bool isLoading: false
    property bool hasError: false
    property string error: ""
    property var rooms: []
    // what the title and bottom bars cover of the body's height
    property real reserved: 160

    readonly property string current: isLoading ? "loading"
                                    : hasError ? "error"
                                    : (!rooms || rooms.length === 0) ? "empty" : "list"

    signal retry()
    signal openRoom(string code)
    signal createRoom()
    signal joinRoom()
    signal directMessage()

    // a 62-pixel glass circle holding the spinner
    Rectangle {
        objectName: "loadingView"
        visible: root.current === "loading"
        anchors.centerIn: parent
        anchors.verticalCenterOffset: -40
        width: 62
        height: 62
        radius: 31
        color: AppTheme.glass
        border.color: AppTheme.withOpacity("white", 10)
        Spinner {
            anchors.centerIn: parent
            size: 30
            running: parent.visible
        }
    }

    Loader {
        objectName: "errorLoader"
        anchors.fill: parent
        active: root.current === "error"
        sourceComponent: RoomsErrorView {
            objectName: "errorView"
            error: root.error
            reserved: root.reserved
            onRetry: root.retry()
        }
    }

    Loader {
        objectName: "emptyLoader"
        anchors.fill: parent
        active: root.current === "empty"
        sourceComponent: RoomsEmptyView {
            objectName: "emptyView"
            reserved: root.reserved
            onCreateRoom: root.createRoom()
            onJoinRoom: root.joinRoom()
            onDirectMessage: root.directMessage()
        }
    }

    Loader {
        objectName: "listLoader"
        anchors.fill: parent
        active: root.current === "list"
        sourceComponent: RoomsList {
            objectName: "roomsList"
            rooms: root.rooms
            onOpenRoom: (code) => root.openRoom(code)
        }
    }
}
