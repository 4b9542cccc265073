import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Zelto

// "Добавить": four equal tiles (GIF, photo, camera, file). A tile closes the menu first, then
// its action starts.
Popup {
    id: menu

    signal gif()
    signal photo()
    signal camera()
    signal file()
    // the page's content, blurred behind the card
    property Item backdrop: null

    readonly property bool compact: width < 380

    parent: T.Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(parent ? parent.width - 24 : 420, 520)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height - 12 : 0
    padding: 16
    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    onOpened: tiles.children[0].forceActiveFocus()

    background: GlassPanel {
        radius: 28
        backdrop: menu.backdrop
        blurRadius: 56
        fill: AppTheme.withOpacity(AppTheme.surface, 82)
        borderColor: AppTheme.withOpacity("white", 10)
        shadowOpacity: 0.3
        shadowBlur: 30
    }
    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 160 }
    }

    function choose(action) {
        menu.close()
        action()
    }

    contentItem: Column {
        Accessible.role: Accessible.PopupMenu
        Accessible.name: "Добавить"
        spacing: 14
        Text {
            text: "Добавить"
            color: AppTheme.text
            font.pixelSize: 20
            font.weight: Font.Bold
        }
        Row {
            id: tiles
            width: parent.width
            spacing: 8
            readonly property real tileWidth: (width - 3 * spacing) / 4
            AttachmentTile { width: tiles.tileWidth; compact: menu.compact; iconName: "gif"; label: "GIF"; onClicked: menu.choose(menu.gif) }
            AttachmentTile { width: tiles.tileWidth; compact: menu.compact; iconName: "image"; label: "Фото"; onClicked: menu.choose(menu.photo) }
            AttachmentTile { width: tiles.tileWidth; compact: menu.compact; iconName: "camera"; label: "Камера"; onClicked: menu.choose(menu.camera) }
            AttachmentTile { width: tiles.tileWidth; compact: menu.compact; iconName: "file"; label: "Файл"; onClicked: menu.choose(menu.file) }
        }
    }
}
