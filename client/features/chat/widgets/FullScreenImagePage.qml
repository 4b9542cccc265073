import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Zelto

// A picture on a black page, fitted to the window, with pan and zoom (wheel, pinch, drag,
// double click), a white ring while it loads, an error text, and a round close button.
Popup {
    id: page

    property string url

    function show(address) {
        if (address === "")
            return
        url = address
        open()
    }

    parent: T.Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    background: Rectangle { color: "black" }
    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 180 } }
    exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 120 } }
    onClosed: { url = ""; flick.resetZoom() }

    contentItem: Item {
        Accessible.role: Accessible.Dialog
        Accessible.name: "Просмотр изображения"
        Flickable {
            id: flick
            anchors.fill: parent
            contentWidth: Math.max(width, picture.paintedWidth * picture.scale)
            contentHeight: Math.max(height, picture.paintedHeight * picture.scale)
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            function resetZoom() { picture.scale = 1; contentX = 0; contentY = 0 }
            function zoomBy(factor) {
                picture.scale = Math.max(1, Math.min(6, picture.scale * factor))
            }

            AnimatedImage {
                id: picture
                width: flick.width
                height: flick.height
                x: (flick.contentWidth - width) / 2
                y: (flick.contentHeight - height) / 2
                source: page.url
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                playing: page.visible
                transformOrigin: Item.Center
            }
            PinchHandler {
                target: picture
                minimumScale: 1
                maximumScale: 6
            }
            WheelHandler {
                onWheel: (event) => flick.zoomBy(event.angleDelta.y > 0 ? 1.15 : 1 / 1.15)
            }
            TapHandler {
                onDoubleTapped: picture.scale > 1 ? flick.resetZoom() : flick.zoomBy(2.5)
            }
        }

        Spinner {
            anchors.centerIn: parent
            visible: picture.status === Image.Loading
            running: visible
            color: "white"
            trackColor: Qt.rgba(1, 1, 1, 0.15)
        }
        Column {
            anchors.centerIn: parent
            width: parent.width - 48
            spacing: 10
            visible: picture.status === Image.Error
            Icon { anchors.horizontalCenter: parent.horizontalCenter; name: "error"; size: 36; color: Qt.rgba(1, 1, 1, 0.7) }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: "Не удалось загрузить этот контент"
                color: Qt.rgba(1, 1, 1, 0.7)
                font.pixelSize: 14
            }
        }
        IconButton {
            x: 10
            y: 10
            iconName: "close"
            label: "Закрыть"
            diameter: 44
            fill: Qt.rgba(0, 0, 0, 0.55)
            onClicked: page.close()
        }
    }
}
