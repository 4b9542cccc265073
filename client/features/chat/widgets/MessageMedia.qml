import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Window
import Zelto

// A picture or GIF inside a bubble: 300 by 220 (narrower when the bubble is), cover-scaled
// with corners of 14, a progress ring while it loads, an error panel when it fails, and the
// full-screen button. A GIF plays and carries a "GIF" badge.
Item {
    id: root

    property string url
    property bool isGif: false
    property real maxWidth: 300
    signal opened()

    implicitWidth: Math.min(300, maxWidth)
    implicitHeight: 220
    width: implicitWidth
    height: implicitHeight

    readonly property Item image: isGif ? gifLoader.item : stillLoader.item
    readonly property int status: url === "" ? Image.Error : image ? image.status : Image.Loading

    // the surface while the picture loads or when it fails
    Rectangle {
        anchors.fill: parent
        radius: 14
        color: AppTheme.surface
        visible: root.status !== Image.Ready
    }

    // The picture itself is not drawn: RoundedPicture below shows it. It is decoded at the size
    // that just covers the item in device pixels (its aspect kept): a 1200x900 photo in a
    // 300x220 bubble is held as 300x225 pixels, not 600x450, in memory and as a texture.
    Loader {
        id: stillLoader
        anchors.fill: parent
        active: !root.isGif && root.url !== ""
        sourceComponent: Image {
            visible: false
            source: root.url
            asynchronous: true
            cache: true
            fillMode: Image.PreserveAspectCrop
            sourceSize: Qt.size(Math.ceil(root.width * Screen.devicePixelRatio),
                                Math.ceil(root.height * Screen.devicePixelRatio))
            onStatusChanged: if (status === Image.Error) {
                console.log("IMAGE LOAD ERROR: " + root.url + " could not be loaded")
                console.log("IMAGE URL: " + root.url)
            }
        }
    }
    Loader {
        id: gifLoader
        anchors.fill: parent
        active: root.isGif && root.url !== ""
        sourceComponent: AnimatedImage {
            visible: false
            source: root.url
            asynchronous: true
            cache: true
            playing: root.visible
            onStatusChanged: if (status === Image.Error) {
                console.log("GIF LOAD ERROR: " + root.url + " could not be loaded")
                console.log("GIF URL: " + root.url)
            }
        }
    }
    RoundedPicture {
        objectName: "picture"
        anchors.fill: parent
        visible: root.status === Image.Ready
        source: root.image
        radius: 14
    }
    // round the picture's corners
    Rectangle {
        anchors.fill: parent
        radius: 14
        color: "transparent"
        border.color: AppTheme.withOpacity("white", 6)
    }

    Spinner {
        anchors.centerIn: parent
        visible: root.status === Image.Loading
        running: visible
        size: 34
        strokeWidth: 2.5
        value: !root.isGif && root.image && root.image.progress > 0 && root.image.progress < 1
               ? root.image.progress : -1
    }

    Column {
        anchors.centerIn: parent
        width: parent.width - 24
        visible: root.status === Image.Error
        spacing: 8
        Icon { anchors.horizontalCenter: parent.horizontalCenter; name: "broken-image"; size: 30; color: AppTheme.mutedText }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: root.isGif ? "Не удалось загрузить GIF" : "Не удалось загрузить изображение"
            color: AppTheme.mutedText
            font.pixelSize: 12
        }
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        cursorShape: Qt.PointingHandCursor
        onClicked: if (root.url !== "") root.opened()
        // let a long press reach the bubble's menu
        propagateComposedEvents: true
        onPressAndHold: (mouse) => { mouse.accepted = false }
    }

    // the "GIF" badge
    Rectangle {
        visible: root.isGif
        x: 10
        y: parent.height - height - 10
        width: gifText.implicitWidth + 12
        height: gifText.implicitHeight + 6
        radius: 8
        color: Qt.rgba(0, 0, 0, 0.65)
        Text { id: gifText; anchors.centerIn: parent; text: "GIF"; color: "white"; font.pixelSize: 10; font.weight: Font.ExtraBold }
    }

    // the full-screen button
    AbstractButton {
        id: fullButton
        width: 32
        height: 32
        x: parent.width - width - 8
        y: parent.height - height - 8
        focusPolicy: Qt.StrongFocus
        Accessible.role: Accessible.Button
        Accessible.name: "Открыть на весь экран"
        Accessible.onPressAction: clicked()
        Keys.onReturnPressed: clicked()
        Keys.onSpacePressed: clicked()
        onClicked: if (root.url !== "") root.opened()
        background: Rectangle {
            radius: 16
            color: Qt.rgba(0, 0, 0, 0.55)
            border.color: fullButton.visualFocus ? AppTheme.accent : "transparent"
        }
        contentItem: Item {
            Icon { anchors.centerIn: parent; name: "fullscreen"; size: 16; color: "white" }
        }
    }
}
