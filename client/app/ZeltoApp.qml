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
    }

    Component {
        id: progressPage
        Rectangle {
            color: AppTheme.page
            Spinner { anchors.centerIn: parent }
        }
    }

    // The home view follows every change of the gate: a new screen each time, so a screen's
    // start-up work runs again after the authentication state was loading.
    Component {
        id: homeComponent
        Item {
            Loader {
                id: homeLoader
                anchors.fill: parent
                focus: true
                function reload() {
                    homeLoader.source = ""
                    homeLoader.sourceComponent = undefined
                    if (app.homeView === ZeltoAppController.Progress)
                        homeLoader.sourceComponent = progressPage
                    else if (app.homeView === ZeltoAppController.Login)
                        homeLoader.source = app.routeSource("/login")
                    else
                        homeLoader.source = app.routeSource("/rooms")
                }
                Component.onCompleted: reload()
                Connections {
                    target: app
                    function onHomeViewChanged() { homeLoader.reload() }
                }
            }
        }
    }

    StackView {
        id: stack
        anchors.fill: parent
        initialItem: homeComponent
        focus: true

        function routeItem(route, argument) {
            return { "item": app.routeSource(route),
                     "properties": route === "/chat" ? { "roomCode": argument ? String(argument) : "" } : {} }
        }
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
}
