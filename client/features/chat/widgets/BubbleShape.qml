import QtQuick
import QtQuick.Shapes

// A message bubble's outline: corners of radius 18, except the bottom corner on the sender's
// side (radius 5), with a faint shadow under it.
Item {
    id: root

    property color fill
    property color stroke
    property int sharpCorner: Qt.BottomRightCorner
    readonly property real r: 18
    readonly property real br: sharpCorner === Qt.BottomRightCorner ? 5 : r
    readonly property real bl: sharpCorner === Qt.BottomLeftCorner ? 5 : r

    // a faint shadow
    Rectangle {
        anchors.fill: parent
        anchors.topMargin: 2
        anchors.bottomMargin: -2
        radius: root.r
        color: Qt.rgba(0, 0, 0, 0.18)
    }

    Shape {
        anchors.fill: parent
        layer.enabled: true
        layer.samples: 4
        ShapePath {
            fillColor: root.fill
            strokeColor: root.stroke
            strokeWidth: 1
            startX: root.r; startY: 0.5
            PathLine { x: root.width - root.r; y: 0.5 }
            PathArc { x: root.width - 0.5; y: root.r; radiusX: root.r - 0.5; radiusY: root.r - 0.5 }
            PathLine { x: root.width - 0.5; y: root.height - root.br }
            PathArc { x: root.width - root.br; y: root.height - 0.5; radiusX: root.br - 0.5; radiusY: root.br - 0.5 }
            PathLine { x: root.bl; y: root.height - 0.5 }
            PathArc { x: 0.5; y: root.height - root.bl; radiusX: root.bl - 0.5; radiusY: root.bl - 0.5 }
            PathLine { x: 0.5; y: root.r }
            PathArc { x: root.r; y: 0.5; radiusX: root.r - 0.5; radiusY: root.r - 0.5 }
        }
    }
}
