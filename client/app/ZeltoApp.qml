import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Window
import Zelto

// The root view: window frame, the authentication gate as the home view, the named routes
// above it (rendered from Navigator), and the notice area.
ApplicationWindow {
    id: window

    title: "Zelto"
    width: 1100
    height: 760
    minimumWidth: 360
    minimumHeight: 480
    visible: true
    color: AppTheme.page
    font.pixelSize: 14
    palette.window: AppTheme.page
    palette.windowText: AppTheme.text
    palette.base: AppTheme.surface
    palette.text: AppTheme.text
    palette.button: AppTheme.raised
    palette.buttonText: AppTheme.text
    palette.highlight: AppTheme.accent
    palette.highlightedText: AppTheme.inkOnAccent
    palette.placeholderText: AppTheme.mutedText
    palette.toolTipBase: AppTheme.raised
    palette.toolTipText: AppTheme.text
    // The shades Qt's own views (the non-native file dialog) draw their panels with.
    palette.light: AppTheme.surface
    palette.midlight: AppTheme.raised
    palette.mid: AppTheme.switchTrackOff
    palette.dark: AppTheme.whiteLine
    palette.shadow: "#FF000000"

    ZeltoAppController {
        id: app
        auth: Providers.auth
        rooms: Providers.rooms
    }

    Component {
        id: progressPage
        Rectangle {
            color: AppTheme.page
            Spinner { anchors.centerIn: parent }
        }
    }

    // From this width on, a signed-in user's rooms list stays on the left while a chat is open
    // on the right; below it, routes cover the home view one page at a time.
    readonly property string topRoute: Navigator.depth > 0 ? Navigator.routes[Navigator.depth - 1] : ""
    readonly property bool twoPanes: app.showsTwoPanes(width, app.homeView, topRoute)
    readonly property real listPaneWidth: Math.round(Math.min(440, Math.max(340, width * 0.34)))

    // The home view follows every change of the gate: a new screen each time, so a screen's
    // start-up work runs again after its own account state changed.
    Item {
        id: home
        objectName: "homePane"
        x: 0
        y: 0
        width: window.twoPanes ? window.listPaneWidth : parent.width
        height: parent.height
        // covered by a page: hidden, as a stack hides the pages below its top (out of the
        // accessibility tree and the Tab chain)
        visible: window.twoPanes || Navigator.depth === 0
        focus: Navigator.depth === 0
        // The rooms screen, also built behind the progress page while a stored session is
        // confirmed (once that page is on screen): its first frame as the home view is then the
        // list, already laid out and drawn once. It starts its work (connection, update check)
        // only once shown.
        Loader {
            id: roomsLoader
            objectName: "roomsHome"
            anchors.fill: parent
            readonly property bool shown: app.homeView === ZeltoAppController.Rooms
            focus: shown
            active: shown || (app.roomsAhead && window.firstFrameDrawn)
            source: app.routeSource("/rooms")
            onLoaded: item.shown = Qt.binding(() => roomsLoader.shown)
        }
        Loader {
            id: homeLoader
            anchors.fill: parent
            focus: !roomsLoader.shown
            function reload() {
                homeLoader.source = ""
                homeLoader.sourceComponent = undefined
                if (app.homeView === ZeltoAppController.Progress)
                    homeLoader.sourceComponent = progressPage
                else if (app.homeView === ZeltoAppController.SessionRetry)
                    homeLoader.source = Qt.resolvedUrl("SessionRetryPage.qml")
                else if (app.homeView === ZeltoAppController.Login)
                    homeLoader.source = app.routeSource("/login")
                // the rooms screen has a loader of its own
            }
            Component.onCompleted: reload()
            Connections {
                target: app
                function onHomeViewChanged() { homeLoader.reload() }
            }
        }
    }

    // the right pane's face while no chat is open beside the list
    Rectangle {
        objectName: "noChatPane"
        visible: window.twoPanes && Navigator.depth === 0
        x: home.width
        width: parent.width - home.width
        height: parent.height
        color: AppTheme.page
        Column {
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 360)
            spacing: 12
            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "chat"
                size: 44
                color: AppTheme.withOpacity(AppTheme.accent, 55)
            }
            Text {
                width: parent.width
                text: "Выберите чат слева"
                color: AppTheme.secondaryText
                font: AppTheme.titleMedium
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }
        }
    }

    // The named routes above the home view. Its bottom page is empty: with no route the stack
    // is hidden and the home view takes the input.
    StackView {
        id: stack
        objectName: "routeStack"
        x: window.twoPanes ? home.width : 0
        width: parent.width - x
        height: parent.height
        visible: Navigator.depth > 0
        focus: Navigator.depth > 0
        initialItem: Item {}

        function routeItem(route, argument) {
            let properties = {}
            if (route === "/chat")
                properties = { "roomCode": argument ? String(argument) : "" }
            else if (argument && typeof argument === "object")
                properties = argument
            return { "item": app.routeSource(route), "properties": properties }
        }
    }

    // the line between the two panes
    Rectangle {
        visible: window.twoPanes
        x: home.width - 1
        width: 1
        height: parent.height
        color: AppTheme.withOpacity("white", 8)
    }

    Connections {
        target: Navigator
        function onPushed(route, argument) {
            const r = stack.routeItem(route, argument)
            stack.push(r.item, r.properties)
        }
        function onReplaced(route, argument) {
            const r = stack.routeItem(route, argument)
            stack.replace(r.item, r.properties)
        }
        function onResetTo(route, argument) {
            const r = stack.routeItem(route, argument)
            stack.pop(stack.get(0), StackView.Immediate)
            stack.push(r.item, r.properties)
        }
        function onPopped() { stack.pop() }
        function onPoppedToHome() { stack.pop(stack.get(0)) }
    }

    NoticeHost {}

    // Links are handled once the first frame is on screen.
    property bool firstFrameDrawn: false
    onFrameSwapped: if (!firstFrameDrawn) { firstFrameDrawn = true; DeepLinks.start() }
}
