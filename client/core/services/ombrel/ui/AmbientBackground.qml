import QtQuick
import Zelto

// The diary page's background: the page colour with three soft glow orbs near its edges,
// painted once into one opaque picture (no live blur). Ignores input.
GlowBackdrop {
    id: root

    enabled: false
    color: DiaryColors.page

    // A circle of `size` blurred with sigma 65 spreads about two sigmas beyond its edge.
    readonly property real spread: 130
    function orb(left, top, size, c) {
        return { x: left - spread, y: top - spread, diameter: size + 2 * spread, color: c }
    }

    glows: [
        orb(root.width - 320 + 100, -120, 320, DiaryColors.alpha(DiaryColors.accent, 11)),
        orb(-180, 280, 300, DiaryColors.alpha(DiaryColors.accent, 4.5)),
        orb(root.width - 320 + 100, root.height - 320 + 170, 320,
            DiaryColors.alpha(DiaryColors.white, 1.8))
    ]
}
