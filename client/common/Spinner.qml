import QtQuick
import Zelto

// The circular progress indicator: an accent arc turning on a dark track.
// Painted once into a small antialiased image that only turns while it spins: the first
// screens of the program show it, and unlike a multisampled layer it adds no pipelines for the
// renderer to build before their first frame.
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

    Canvas {
        id: canvas
        anchors.fill: parent
        antialiasing: true
        smooth: true
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const r = (root.size - root.strokeWidth) / 2
            const c = root.size / 2
            ctx.lineWidth = root.strokeWidth
            ctx.strokeStyle = root.trackColor
            ctx.beginPath()
            ctx.arc(c, c, r, 0, 2 * Math.PI)
            ctx.stroke()
            const sweep = root.value >= 0 ? 2 * Math.PI * Math.min(1, root.value) : 1.5 * Math.PI
            if (sweep <= 0)
                return
            ctx.strokeStyle = root.color
            ctx.lineCap = "round"
            ctx.beginPath()
            ctx.arc(c, c, r, -Math.PI / 2, -Math.PI / 2 + sweep)
            ctx.stroke()
        }
        RotationAnimation on rotation {
            running: root.running && root.value < 0 && root.visible
            from: 0; to: 360; duration: 1000; loops: Animation.Infinite
        }
    }
    onSizeChanged: canvas.requestPaint()
    onStrokeWidthChanged: canvas.requestPaint()
    onColorChanged: canvas.requestPaint()
    onTrackColorChanged: canvas.requestPaint()
    onValueChanged: canvas.requestPaint()
}
