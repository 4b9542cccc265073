import QtQuick
import QtTest
import Zelto

// The chat's dialogs and sheets over a page of sharp stripes: each panel is frosted, so what
// lies behind it shows only as a smooth blur, never as readable edges.
Item {
    id: top
    width: 800
    height: 600

    // behind: 4-pixel black and white stripes, the sharpest content there is
    Item {
        id: page
        anchors.fill: parent
        Rectangle { anchors.fill: parent; color: "black" }
        Row {
            Repeater {
                model: 100
                Rectangle { width: 4; height: 600; color: index % 2 === 0 ? "white" : "black" }
            }
        }
    }

    Component {
        id: confirmComponent
        ChatConfirmDialog {
            backdrop: page
            iconName: "exit"
            title: "Выйти из чата?"
            message: "Вы перестанете получать сообщения из этого чата."
            confirmLabel: "Выйти"
        }
    }
    Component { id: attachComponent; AttachmentMenu { backdrop: page } }
    Component { id: roomMenuComponent; RoomMenuSheet { backdrop: page; entries: [] } }
    Component { id: gifComponent; GifSearchBottomSheet { backdrop: page } }

    TestCase {
        name: "ChatPanels"
        when: windowShown

        function test_panelsAreFrosted_data() {
            return [
                { tag: "confirm dialog", component: confirmComponent },
                { tag: "attachment menu", component: attachComponent },
                { tag: "room menu", component: roomMenuComponent },
                { tag: "GIF sheet", component: gifComponent },
            ]
        }

        function test_panelsAreFrosted(data) {
            const popup = createTemporaryObject(data.component, top)
            popup.open()
            tryCompare(popup, "opened", true)
            // a row just inside the panel's top edge, clear of the corners and of the content
            const y = Math.round(popup.y + 6)
            const x0 = Math.round(popup.x + 44), x1 = Math.round(popup.x + popup.width - 44)
            let worst = 255
            tryVerify(() => {
                const image = grabImage(top)
                worst = 0
                for (let x = x0; x < x1; ++x) {
                    const a = image.pixel(x, y), b = image.pixel(x + 1, y)
                    worst = Math.max(worst, Math.round(Math.abs(a.r - b.r) * 255),
                                     Math.round(Math.abs(a.g - b.g) * 255))
                }
                return worst <= 3
            }, 3000, "the stripes behind show through the panel")
            popup.close()
            tryCompare(popup, "visible", false)
        }
    }
}
