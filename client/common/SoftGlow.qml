import QtQuick

// A soft glow or shadow around the rectangle this item covers (usually anchors.fill of the lit
// item), reaching `glowRadius` pixels beyond it; `spread` (0..1) strengthens it near the edges
// and `cornerRadius` rounds it. Drawn by one small shader from the distance to the edges, so it
// needs no texture, and no run-time shader compiler or effects library is loaded for it.
Item {
    id: root

    property real glowRadius: 0
    property real spread: 0
    property color color: "white"
    property real cornerRadius: glowRadius

    ShaderEffect {
        readonly property real clampedCornerRadius:
            Math.max(0, Math.min(root.cornerRadius,
                                 Math.min(root.width, root.height) / 2 + root.glowRadius))
        readonly property real inverseSpread: 1.0 - root.spread

        x: (parent.width - width) / 2
        y: (parent.height - height) / 2
        width: parent.width + root.glowRadius * 2 + clampedCornerRadius * 2
        height: parent.height + root.glowRadius * 2 + clampedCornerRadius * 2

        // uniforms of the shader
        property color color: root.color
        property real relativeSizeX: width > 0 ? ((inverseSpread * inverseSpread) * root.glowRadius
                                                  + clampedCornerRadius * 2) / width : 0
        property real relativeSizeY: height > 0 ? relativeSizeX * (width / height) : 0
        property real spread: root.spread / 2
        fragmentShader: "qrc:/qt/qml/Zelto/common/shaders/soft_glow.frag.qsb"
    }
}
