import QtQuick

// A picture scaled to cover the item (cut evenly on its long side) with antialiased rounded
// corners, drawn in one pass straight from the picture's texture: no offscreen copies, however
// many are on screen. `source` is an Image or AnimatedImage, usually kept hidden; a GIF's new
// frames come through the same way. A radius of half the size gives a circle.
ShaderEffect {
    id: root

    property var source: null
    property real radius: 0

    readonly property real pictureAspect: source && source.implicitHeight > 0
                                          ? source.implicitWidth / source.implicitHeight : 1
    readonly property real itemAspect: height > 0 ? width / height : 1
    // uniforms of the shader
    property size itemSize: Qt.size(width, height)
    property real cornerRadius: Math.min(radius, width / 2, height / 2)
    // the share of the picture's width and height that fits the item's shape
    property vector2d cover: Qt.vector2d(Math.min(1, itemAspect / pictureAspect),
                                         Math.min(1, pictureAspect / itemAspect))
    fragmentShader: "qrc:/qt/qml/Zelto/common/shaders/rounded_cover.frag.qsb"
}
