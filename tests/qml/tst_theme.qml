import QtQuick
import QtTest
import Zelto

// AppTheme.withOpacity for every form a colour is given in (a colour value, a name, a #RGB
// text), read back channel by channel, and a view's border drawn with it.
TestCase {
    id: testCase
    name: "Theme"
    when: windowShown
    width: 400
    height: 600

    Component { id: bodyComponent; RoomsBody { width: 400; height: 600; isLoading: true } }

    function channels(c) {
        return [Math.round(c.r * 255), Math.round(c.g * 255), Math.round(c.b * 255),
                Math.round(c.a * 255)]
    }

    function test_withOpacity_data() {
        return [
            { tag: "name white 20", colour: "white", percent: 20, rgba: [255, 255, 255, 0x33] },
            { tag: "name black 65", colour: "black", percent: 65, rgba: [0, 0, 0, 166] },
            { tag: "text #FFD000 55", colour: "#FFD000", percent: 55, rgba: [255, 208, 0, 0x8C] },
            { tag: "text with alpha", colour: "#80FF4D5A", percent: 95, rgba: [255, 77, 90, 0xF2] },
            { tag: "colour value accent 15", colour: AppTheme.accent, percent: 15,
              rgba: [255, 208, 0, 0x26] },
            { tag: "colour value surface 92", colour: AppTheme.surface, percent: 92,
              rgba: [0x15, 0x15, 0x15, 235] },
            { tag: "zero", colour: "white", percent: 0, rgba: [255, 255, 255, 0] },
        ]
    }

    function test_withOpacity(data) {
        compare(channels(AppTheme.withOpacity(data.colour, data.percent)), data.rgba)
    }

    // The loading circle's outline is white at 10 %: a view that passes the name gets white.
    function test_viewBorderIsWhite() {
        const body = createTemporaryObject(bodyComponent, testCase)
        verify(body)
        const circle = findChild(body, "loadingView")
        verify(circle)
        compare(channels(circle.border.color), [255, 255, 255, 26])
    }
}
