import QtQuick
import QtQuick.Shapes
import Zelto

// The circular progress indicator: an accent arc turning on a dark track.
Item {
    id: root

    property real size: 36
    property real strokeWidth: Math.max(2, size / 12)
    property color color: AppTheme.accent
    property color trackColor: AppTheme.raised
    property bool running: true
    // A fraction 0..1 shows determinate progress; below 0 it spins.
    property real value: -1

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size
    Accessible.role: Accessible.ProgressBar
    Accessible.name: "Загрузка"
    layer.enabled: true
    layer.samples: 4

    Shape {
        anchors.fill: parent
        ShapePath {
            strokeColor: root.trackColor
            strokeWidth: root.strokeWidth
            fillColor: "transparent"
            PathAngleArc {
                centerX: root.size / 2; centerY: root.size / 2
                radiusX: (root.size - root.strokeWidth) / 2; radiusY: radiusX
                startAngle: 0; sweepAngle: 360
            }
        }
    }
    Shape {
        id: arc
        anchors.fill: parent
        ShapePath {
            strokeColor: root.color
            strokeWidth: root.strokeWidth
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: root.size / 2; centerY: root.size / 2
                radiusX: (root.size - root.strokeWidth) / 2; radiusY: radiusX
                startAngle: -90
                sweepAngle: root.value >= 0 ? 360 * Math.min(1, root.value) : 270
            }
        }
        RotationAnimation on rotation {
            running: root.running && root.value < 0 && root.visible
            from: 0; to: 360; duration: 1000; loops: Animation.Infinite
        }
    }
}
