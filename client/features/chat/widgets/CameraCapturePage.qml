import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtMultimedia
import Zelto

// Taking a photo: the camera's live picture with a shutter and a close button. The photo is
// handed up as a file (the controller encodes it at quality 90); a machine without a camera
// says so (noCamera), a camera that fails reports failure. The camera stack is made only when
// a photo is asked for.
Popup {
    id: page

    signal captured(url fileUrl)
    signal failed()
    signal noCamera()

    function start() {
        devicesLoader.active = true
        if (!devicesLoader.item) {
            failed()
            return
        }
        if (devicesLoader.item.videoInputs.length === 0) {
            noCamera()
            return
        }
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

    contentItem: Item {
        Accessible.role: Accessible.Dialog
        Accessible.name: "Камера"

        Loader {
            id: devicesLoader
            active: false
            sourceComponent: MediaDevices {}
        }
        Loader {
            anchors.fill: parent
            active: page.visible
            sourceComponent: cameraView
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

    Component {
        id: cameraView
        Item {
            CaptureSession {
                camera: Camera {
                    active: true
                    onErrorOccurred: (error, text) => {
                        console.log("Camera error: " + text)
                        page.close()
                        page.failed()
                    }
                }
                imageCapture: ImageCapture {
                    id: capture
                    onImageSaved: (id, path) => {
                        page.close()
                        page.captured(Qt.url("file://" + path))
                    }
                    onErrorOccurred: (id, error, text) => {
                        console.log("Camera error: " + text)
                        page.close()
                        page.failed()
                    }
                }
                videoOutput: viewfinder
            }
            VideoOutput {
                id: viewfinder
                anchors.fill: parent
                fillMode: VideoOutput.PreserveAspectCrop
            }
            AbstractButton {
                id: shutter
                width: 72
                height: 72
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 28
                focus: true
                focusPolicy: Qt.StrongFocus
                enabled: capture.readyForCapture
                Accessible.role: Accessible.Button
                Accessible.name: "Сделать фото"
                Accessible.onPressAction: clicked()
                Keys.onReturnPressed: clicked()
                Keys.onSpacePressed: clicked()
                onClicked: capture.captureToFile("")
                background: Rectangle {
                    radius: 36
                    color: shutter.down ? AppTheme.accent : "white"
                    border.width: 4
                    border.color: shutter.visualFocus ? AppTheme.accent : Qt.rgba(0, 0, 0, 0.4)
                    opacity: shutter.enabled ? 1 : 0.5
                }
            }
        }
    }
}
