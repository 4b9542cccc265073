import QtQuick
import QtTest
import Zelto

// A message on its way is drawn faded as one piece: the parts its bubble is built from overlap,
// and faded one by one they would show through each other (a faint square in its corner).
// (The scene graph on the GPU path draws each part with the fade; this runs there.)
Item {
    id: top
    width: 420
    height: 140

    Rectangle {
        anchors.fill: parent
        color: "#0D0B05"
    }
    Component {
        id: pendingComponent
        PendingBubble { width: 400; text: "hi" }
    }

    TestCase {
        name: "PendingBubble"
        when: windowShown

        function test_fadesEvenly_data() {
            return [ { tag: "on its way", failed: false }, { tag: "failed", failed: true } ]
        }

        function test_fadesEvenly(data) {
            const bubble = createTemporaryObject(pendingComponent, top,
                                                 { x: 10, y: 10, failed: data.failed })
            const shape = findChild(bubble, "pendingShape")
            verify(shape)
            verify(shape.height > 60, "the bubble is " + shape.height + " high")
            // points of plain fill all over the bubble, clear of its text and rounded corners:
            // the middle of each side, the square corner and a round one
            const w = shape.width, h = shape.height
            const points = [[w / 2, 6], [w - 10, h / 2], [10, h / 2], [w / 2, h - 5],
                            [w - 9, h - 9], [w - 11, 11]]
            waitForRendering(top)
            const image = grabImage(top)
            const colours = points.map((p) => {
                const at = shape.mapToItem(top, p[0], p[1])
                return image.pixel(Math.round(at.x), Math.round(at.y))
            })
            const first = colours[0]
            for (let i = 1; i < colours.length; ++i) {
                const c = colours[i]
                verify(Math.abs(c.r - first.r) < 0.01 && Math.abs(c.g - first.g) < 0.01
                       && Math.abs(c.b - first.b) < 0.01,
                       "the fill at " + points[i] + " is " + c + ", at " + points[0] + " " + first)
            }
            // and what was read is the bubble, faded or not, not the page
            verify(first.r > 0x0D / 255 + 0.05, "no bubble drawn: " + first)
        }
    }
}
