import QtQuick
import QtQuick.Window
import Zelto

// A frosted panel: the content behind it (`backdrop`, an opaque item) blurred, a dark fill on
// top, a hairline border and a soft shadow. Without a backdrop it falls back to the fill alone.
Item {
    id: root

    property Item backdrop: null
    property real blurRadius: 24 // about 2 x the Gaussian sigma
    property color fill: AppTheme.glassPanelFill
    property color borderColor: AppTheme.withOpacity("white", 8)
    property real radius: 24
    property real shadowOpacity: 0.28
    property real shadowBlur: 28

    // Where the panel lies over the backdrop. mapToItem is not a binding that follows moves of
    // the panel's ancestors (anchoring, a popup opening), so it is checked before every frame.
    property rect backdropRect: Qt.rect(0, 0, 0, 0)
    function updateBackdropRect() {
        if (!root.backdrop)
            return
        const r = root.mapToItem(root.backdrop, 0, 0, root.width, root.height)
        if (r.x !== backdropRect.x || r.y !== backdropRect.y || r.width !== backdropRect.width
                || r.height !== backdropRect.height)
            backdropRect = r
    }
    Connections {
        target: root.backdrop && root.visible ? root.Window.window : null
        function onAfterAnimating() { root.updateBackdropRect() }
    }
    onWidthChanged: updateBackdropRect()
    onHeightChanged: updateBackdropRect()
    onBackdropChanged: updateBackdropRect()

    SoftGlow {
        anchors.fill: parent
        glowRadius: root.shadowBlur / 2
        spread: 0.0
        color: Qt.rgba(0, 0, 0, root.shadowOpacity)
        cornerRadius: root.radius + glowRadius
        visible: root.shadowOpacity > 0
    }

    // The blur, in three cheap steps: the backdrop under the panel copied at half size with
    // mipmaps; that copy blurred into a texture of about one texel per half sigma; the panel
    // drawn from it with its tint and rounded corners in one pass.
    readonly property real sigma: Math.max(1, root.blurRadius / 2)
    readonly property int blurScale: Math.max(2, Math.floor(root.sigma / 2))
    readonly property bool blurred: root.backdrop !== null && root.width > 0 && root.height > 0

    ShaderEffectSource {
        id: backdropCopy
        sourceItem: root.blurred ? root.backdrop : null
        sourceRect: root.backdropRect
        textureSize: Qt.size(Math.max(1, Math.ceil(root.width / 2)),
                             Math.max(1, Math.ceil(root.height / 2)))
        mipmap: true
        smooth: true
        live: true
        visible: false
    }

    ShaderEffect {
        id: blurPass
        visible: root.blurred
        width: Math.max(1, Math.ceil(root.width / root.blurScale))
        height: Math.max(1, Math.ceil(root.height / root.blurScale))
        property var source: backdropCopy
        // one tap per sigma; each read from the mip level about one tap wide
        property vector2d tapStep: Qt.vector2d(root.sigma / Math.max(1, root.width),
                                               root.sigma / Math.max(1, root.height))
        property real lodBias: Math.log(root.sigma / root.blurScale) / Math.LN2
        fragmentShader: "qrc:/qt/qml/Zelto/common/shaders/glass_blur.frag.qsb"
    }

    ShaderEffectSource {
        id: blurredCopy
        sourceItem: root.blurred ? blurPass : null
        hideSource: true
        smooth: true
        live: true
        visible: false
    }

    ShaderEffect {
        anchors.fill: parent
        visible: root.blurred
        property var source: blurredCopy
        property size panelSize: Qt.size(root.width, root.height)
        property real radius: Math.min(root.radius, root.width / 2, root.height / 2)
        property vector4d tint: Qt.vector4d(root.fill.r, root.fill.g, root.fill.b, root.fill.a)
        fragmentShader: "qrc:/qt/qml/Zelto/common/shaders/glass_panel.frag.qsb"
    }

    Rectangle {
        anchors.fill: parent
        radius: root.radius
        // with a blur the tint is part of the panel pass; the outline is drawn here either way
        color: root.blurred ? "transparent" : root.fill
        border.color: root.borderColor
        border.width: 1
    }
}
