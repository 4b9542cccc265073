import QtQuick
import QtQuick.Shapes

// A soft round glow for background decoration: the colour fading out to nothing at the rim.
// It takes no input.
Shape {
    id: root

    property real diameter: 320
    property color color: "#33FFD000"

    width: diameter
    height: diameter
    enabled: false
    Accessible.ignored: true

    ShapePath {
        strokeWidth: -1
        fillGradient: RadialGradient {
            centerX: root.diameter / 2; centerY: root.diameter / 2
            centerRadius: root.diameter / 2
            focalX: centerX; focalY: centerY
            GradientStop { position: 0.0; color: root.color }
            GradientStop { position: 0.45; color: Qt.rgba(root.color.r, root.color.g, root.color.b, root.color.a * 0.45) }
            GradientStop { position: 1.0; color: Qt.rgba(root.color.r, root.color.g, root.color.b, 0) }
        }
        PathAngleArc {
            centerX: root.diameter / 2; centerY: root.diameter / 2
            radiusX: root.diameter / 2; radiusY: root.diameter / 2
            startAngle: 0; sweepAngle: 360
        }
    }
}
