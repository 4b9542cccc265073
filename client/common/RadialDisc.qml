import QtQuick

// A disc filling the item with a radial gradient of three stops (`inner` at the centre,
// `midColor` at `midPosition`, `outer` at `reach` pixels from the centre), antialiased at its
// rim; the gradient's centre may sit off the disc's middle by `centreOffset`. One shader pass:
// no mask, no layer.
ShaderEffect {
    id: root

    property color inner: "white"
    property color midColor: "grey"
    property color outer: "black"
    property real midPosition: 0.5
    property point centreOffset: Qt.point(0, 0)
    property real reach: width

    // uniforms of the shader
    property size itemSize: Qt.size(width, height)
    property point centre: Qt.point(width / 2 + centreOffset.x, height / 2 + centreOffset.y)
    fragmentShader: "qrc:/qt/qml/Zelto/common/shaders/radial_disc.frag.qsb"
}
