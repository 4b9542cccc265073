import QtQuick
import QtQuick.Controls.Basic
import QtMultimedia
import Zelto

// Taking a photo: the camera's live picture with a shutter and a close button. The photo is
// saved at quality 90 and handed up as a file; a machine without a camera reports failure.
Popup {
    id: page

    signal captured(url fileUrl)
    signal failed()

    function start() {
        if (devices.videoInputs.length === 0) {
            failed()
            return
        }
        open()
    }

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    Accessible.role: Accessible.Dialog
    Accessible.name: "Камера"
    background: Rectangle { color: "black" }

    MediaDevices { id: devices }

    CaptureSession {
        id: session
        camera: Camera {
            id: camera
            active: page.visible
            onErrorOccurred: (error, text) => {
                console.log("Camera error: " + text)
                page.close()
                page.failed()
            }
        }
        imageCapture: ImageCapture {
            id: capture
            quality: ImageCapture.HighQuality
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

    contentItem: Item {
        VideoOutput {
            id: viewfinder
            anchors.fill: parent
            fillMode: VideoOutput.PreserveAspectCrop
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
                border.color: Qt.rgba(0, 0, 0, 0.4)
                opacity: shutter.enabled ? 1 : 0.5
            }
        }
    }
}
