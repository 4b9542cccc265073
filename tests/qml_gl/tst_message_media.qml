import QtQuick
import QtQuick.Window
import QtTest
import Zelto

// A picture in a message, on a real GPU path (run under a display): drawn straight from its
// texture, it must cover the item (cut evenly on its long side, not squeezed) and keep its
// rounded corners.
Item {
    id: top
    width: 300
    height: 220

    Rectangle { anchors.fill: parent; color: "black" }

    // a 4:1 picture in bands: green, red, blue, green; covering a 300x220 item shows only the
    // middle third of its width, so no green may show
    MessageMedia {
        id: media
        url: Qt.resolvedUrl("data/bands.png")
    }

    // the same bands in a 1600x400 picture, larger than the item
    MessageMedia {
        id: largeMedia
        visible: false
        url: Qt.resolvedUrl("data/bands-large.png")
    }

    // the same picture as a round avatar: a square cut from its middle, in a circle
    UserAvatar {
        id: avatar
        x: 0
        y: 0
        visible: false
        size: 60
        imageUrl: Qt.resolvedUrl("data/bands.png")
        borderWidth: 0
    }

    TestCase {
        name: "UserAvatarPicture"
        when: windowShown

        function test_roundAndCovered() {
            media.visible = false
            avatar.visible = true
            tryVerify(() => avatar.pictureShown, 3000)
            let image = null
            tryVerify(() => {
                image = grabImage(avatar)
                return image.pixel(15, 30).r > 0.8
            }, 3000)
            // the middle of the picture: red left of the centre, blue right of it, no green
            const left = image.pixel(15, 30), right = image.pixel(45, 30)
            verify(left.r > 0.8 && left.g < 0.15 && left.b < 0.15, "left: " + left)
            verify(right.b > 0.8 && right.g < 0.15 && right.r < 0.15, "right: " + right)
            // outside the circle, near the square's corners: the black behind
            for (const p of [[3, 3], [56, 3], [3, 56], [56, 56]]) {
                const c = image.pixel(p[0], p[1])
                verify(c.r < 0.1 && c.g < 0.1 && c.b < 0.1, "corner " + p + ": " + c)
            }
            avatar.visible = false
            media.visible = true
        }
    }

    TestCase {
        name: "MessageMedia"
        when: windowShown

        function channels(image, x, y) {
            const p = image.pixel(x, y)
            return { r: Math.round(p.r * 255), g: Math.round(p.g * 255),
                     b: Math.round(p.b * 255), a: Math.round(p.a * 255) }
        }

        // decoded just large enough to cover the item in device pixels, its aspect kept: the
        // 1600x400 picture fills the height exactly and is not held wider than that needs
        function test_decodedAtShownSize() {
            tryCompare(largeMedia, "status", Image.Ready, 3000)
            const dpr = Screen.devicePixelRatio
            const picture = largeMedia.image
            compare(picture.implicitHeight, Math.ceil(220 * dpr))
            verify(Math.abs(picture.implicitWidth - 4 * picture.implicitHeight) <= 1,
                   "decoded " + picture.implicitWidth + "x" + picture.implicitHeight)
        }

        function test_coversAndRounds() {
            tryCompare(media, "status", Image.Ready, 3000)
            compare(media.width, 300)
            compare(media.height, 220)
            let image = null
            tryVerify(() => {
                image = grabImage(media)
                return channels(image, 60, 110).r > 200
            }, 3000)

            // the cut: red reaches the left edge, blue the right one, no green anywhere across
            for (const x of [4, 60, 140]) {
                const c = channels(image, x, 110)
                verify(c.r > 200 && c.g < 40 && c.b < 40, "red at x=" + x + ": " + JSON.stringify(c))
            }
            for (const x of [160, 240, 295]) {
                const c = channels(image, x, 110)
                verify(c.b > 200 && c.g < 40 && c.r < 40, "blue at x=" + x + ": " + JSON.stringify(c))
            }
            // top to bottom the picture is not cut: the same red at both ends of a column
            verify(channels(image, 60, 4).r > 200)
            verify(channels(image, 60, 215).r > 200)

            // the rounded corners (radius 14): nothing of the picture in the very corners
            for (const p of [[0, 0], [299, 0], [0, 219], [299, 219]]) {
                const c = channels(image, p[0], p[1])
                verify(c.r < 60 && c.b < 60, "corner " + p + ": " + JSON.stringify(c))
            }
        }
    }
}
