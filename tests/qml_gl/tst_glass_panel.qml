import QtQuick
import QtTest
import Zelto

// The frosted panel on a real GPU path (run under a display): it must blur what lies behind
// it, tint it and keep its rounded corners, and leave everything outside it alone.
Item {
    id: top
    width: 400
    height: 200

    // behind: white on the left half, black on the right
    Item {
        id: backdrop
        anchors.fill: parent
        Rectangle { anchors.fill: parent; color: "black" }
        Rectangle { width: 200; height: 200; color: "white" }
    }

    GlassPanel {
        x: 50
        y: 50
        width: 300
        height: 100
        backdrop: backdrop
        blurRadius: 48
        radius: 20
        fill: Qt.rgba(1, 0, 0, 0.5)
        borderColor: "transparent"
        shadowOpacity: 0
    }

    TestCase {
        name: "GlassPanel"
        when: windowShown

        function channel(image, x, y, name) {
            return Math.round(image.pixel(x, y)[name] * 255)
        }

        function test_blursTintsAndRounds() {
            let image = null
            tryVerify(() => {
                image = grabImage(top)
                return channel(image, 100, 100, "g") < 250 // the tint is drawn
            }, 3000)

            // inside, far from the edge behind: the backdrop with half red over it
            fuzzyCompare(channel(image, 70, 100, "r"), 255, 6)
            fuzzyCompare(channel(image, 70, 100, "g"), 128, 8)
            fuzzyCompare(channel(image, 340, 100, "r"), 128, 8)
            fuzzyCompare(channel(image, 340, 100, "g"), 0, 6)

            // across the hard edge behind, the panel shows a soft ramp: falling all the way,
            // with several steps in between (a sharp copy would jump in one pixel)
            let previous = 256, between = 0
            for (let x = 120; x <= 280; x += 8) {
                const g = channel(image, x, 100, "g")
                verify(g <= previous + 2, "the ramp rises again at x=" + x)
                if (g > 12 && g < 116)
                    ++between
                previous = g
            }
            verify(between >= 5, "only " + between + " blurred steps across the edge")

            // outside the panel the edge stays sharp, and the rounded corner leaves the
            // backdrop showing
            compare(channel(image, 198, 20, "g"), 255)
            compare(channel(image, 202, 20, "g"), 0)
            compare(channel(image, 52, 52, "g"), 255)
            compare(channel(image, 52, 52, "r"), 255)
        }
    }
}
