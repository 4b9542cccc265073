import QtQuick
import QtQuick.Window
import Zelto

// The round avatar of a person or a room: the picture at `imageUrl` (downloaded once, then
// served from the cache), the name's initial while it loads, when it fails or when there is
// none, and an optional green online dot on the bottom-right.
Item {
    id: root

    property string imageUrl: ""
    property string name: ""
    property real size: 52
    property bool isOnline: false
    property bool showOnlineIndicator: false
    property color initialColor: AppTheme.secondaryText
    property color borderColor: AppTheme.withOpacity(AppTheme.accent, 30)
    property real borderWidth: 2

    // The first character (a whole code point, so an emoji is not cut in half) in upper case.
    readonly property string initial: name.length === 0
                                      ? "?" : String.fromCodePoint(name.codePointAt(0)).toUpperCase()
    readonly property bool pictureShown: imageUrl !== "" && picture.status === Image.Ready
    readonly property bool dotShown: showOnlineIndicator && isOnline
    readonly property int pictureStatus: picture.status

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.Graphic
    Accessible.name: name

    Rectangle {
        id: initials
        objectName: "initials"
        anchors.fill: parent
        radius: width / 2
        color: AppTheme.raised
        visible: !root.pictureShown
        Text {
            anchors.centerIn: parent
            text: root.initial
            color: root.initialColor
            font.pixelSize: Math.max(1, root.size * 0.4)
            font.weight: Font.DemiBold
        }
    }

    Image {
        id: picture
        anchors.fill: parent
        source: root.imageUrl
        visible: false
        cache: true
        asynchronous: true
        fillMode: Image.PreserveAspectCrop
        sourceSize: Qt.size(Math.ceil(root.size * Screen.devicePixelRatio),
                            Math.ceil(root.size * Screen.devicePixelRatio))
    }

    // the picture, cut to a circle straight from its texture
    RoundedPicture {
        anchors.fill: parent
        visible: root.pictureShown
        source: picture
        radius: root.size / 2
    }

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.color: root.borderColor
        border.width: root.borderWidth
    }

    Item {
        objectName: "onlineDot"
        readonly property real diameter: root.size * 0.3
        visible: root.dotShown
        width: diameter
        height: diameter
        x: root.size - diameter
        y: root.size - diameter
        // black shadow: 1 of spread and 2 of blur around the dot (made only when shown)
        Loader {
            anchors.fill: parent
            anchors.margins: -1
            active: root.dotShown
            sourceComponent: SoftGlow {
                glowRadius: 2
                spread: 0.2
                cornerRadius: width / 2 + glowRadius
                color: "black"
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: AppTheme.success
        }
    }
}
