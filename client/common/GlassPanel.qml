import QtQuick
import QtQuick.Window
import Qt5Compat.GraphicalEffects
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

    RectangularGlow {
        anchors.fill: parent
        glowRadius: root.shadowBlur / 2
        spread: 0.0
        color: Qt.rgba(0, 0, 0, root.shadowOpacity)
        cornerRadius: root.radius + glowRadius
        visible: root.shadowOpacity > 0
    }

    Item {
        id: blurArea
        anchors.fill: parent
        visible: root.backdrop !== null
        layer.enabled: true
        layer.effect: OpacityMask {
            maskSource: Rectangle { width: blurArea.width; height: blurArea.height; radius: root.radius }
        }
        ShaderEffectSource {
            id: source
            anchors.fill: parent
            sourceItem: root.backdrop
            sourceRect: root.backdropRect
            live: true
            visible: false
        }
        FastBlur {
            anchors.fill: parent
            source: source
            radius: root.blurRadius
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: root.radius
        color: root.fill
        border.color: root.borderColor
        border.width: 1
    }
}
