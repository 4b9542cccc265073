import QtQuick
import QtQuick.Shapes
import "icons.js" as Icons

// One of Zelto's line icons, in any size and colour.
Item {
    id: root

    property string name
    property color color: "#FFF7F7F7"
    property real size: 22
    property real strokeWidth: 2
    // Fills the closed outlines too (a filled variant of a line icon).
    property color fillColor: "transparent"

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size
    // Render into a multisampled layer so the thin strokes are smooth. Places that draw many
    // small icons (one per message row) can turn it off: each layer is an offscreen buffer.
    property bool multisample: true
    layer.enabled: multisample
    layer.samples: 4
    layer.smooth: true

    Shape {
        width: 24
        height: 24
        transform: Scale { xScale: root.size / 24; yScale: root.size / 24 }
        ShapePath {
            strokeColor: root.color
            strokeWidth: root.strokeWidth
            fillColor: root.fillColor
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: Icons.path(root.name) }
        }
    }
}
