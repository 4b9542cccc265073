import QtQuick
import Zelto

// One of Zelto's line icons, in any size and colour: a picture drawn antialiased at the icon's
// size in device pixels (common/icon_images.h), shown as a plain texture. Icons of one name,
// size and colour share their picture.
Image {
    id: root

    property string name
    property color color: "#FFF7F7F7"
    property real size: 22
    property real strokeWidth: 2
    // Fills the closed outlines too (a filled variant of a line icon).
    property color fillColor: "transparent"

    width: size
    height: size
    sourceSize: Qt.size(Math.ceil(size), Math.ceil(size))
    smooth: true
    cache: true
    source: name ? IconImages.url(name, color, strokeWidth, fillColor) : ""
}
