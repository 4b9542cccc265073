import QtQuick
import QtQuick.Controls.Basic
import Zelto

// The room menu: a frosted sheet whose entries depend on the room type (leave a group; clear or
// delete a direct room). A room of another type, or not loaded yet, gives an empty sheet.
BottomSheet {
    id: sheet

    property var entries: []
    signal chosen(string action)

    dimOpacity: 0.45
    fill: AppTheme.withOpacity(AppTheme.surface, 82)
    bottomPadding: 20
    // known before the sheet opens, so its rise ends where it should
    height: topPadding + bottomPadding
            + Math.max(24, entries.length * 56 + Math.max(0, entries.length - 1) * 6)

    contentItem: Column {
        spacing: 6
        Repeater {
            model: sheet.entries
            delegate: SheetMenuRow {
                required property var modelData
                width: parent.width
                iconName: modelData.icon
                label: modelData.label
                tint: AppTheme.error
                focus: index === 0
                required property int index
                onClicked: {
                    sheet.close()
                    sheet.chosen(modelData.action)
                }
            }
        }
        Item { width: 1; height: sheet.entries.length === 0 ? 24 : 0 }
    }
}
