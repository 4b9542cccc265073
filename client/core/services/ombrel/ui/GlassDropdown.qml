import QtQuick
import QtQuick.Controls.Basic
import Zelto

// A dropdown field on glass: the label above the chosen entry. `entries` is a list of
// {value, text}; choosing one runs `changed(value)`.
ComboBox {
    id: control

    property string label
    property var value
    property var entries: []
    signal changed(var value)

    model: entries
    textRole: "text"
    valueRole: "value"
    implicitHeight: 56
    currentIndex: {
        for (let i = 0; i < entries.length; ++i)
            if (entries[i].value === value)
                return i
        return -1
    }
    onActivated: index => control.changed(entries[index].value)
    Accessible.name: label

    contentItem: Column {
        leftPadding: 16
        topPadding: 8
        spacing: 2
        Text { text: control.label; color: DiaryColors.secondaryText; font.pixelSize: 12 }
        Text {
            width: control.width - 56
            text: control.currentIndex >= 0 ? control.displayText : ""
            color: DiaryColors.text
            font.pixelSize: 15
            elide: Text.ElideRight
        }
    }
    indicator: Icon {
        x: control.width - width - 14
        anchors.verticalCenter: parent.verticalCenter
        name: "chevron-right"
        rotation: 90
        size: 18
        color: DiaryColors.secondaryText
    }
    background: Rectangle {
        radius: 16
        color: DiaryColors.alpha(DiaryColors.white, 5.5)
        border.color: control.visualFocus ? DiaryColors.accent : DiaryColors.alpha(DiaryColors.white, 10)
    }
    delegate: ItemDelegate {
        required property var modelData
        required property int index
        width: control.width
        text: modelData.text
        highlighted: control.highlightedIndex === index
        contentItem: Text { text: modelData.text; color: DiaryColors.text; font.pixelSize: 15; elide: Text.ElideRight }
        background: Rectangle { color: highlighted ? DiaryColors.alpha(DiaryColors.accent, 15) : "transparent" }
    }
    popup.background: Rectangle {
        radius: 14
        color: DiaryColors.surface
        border.color: DiaryColors.alpha(DiaryColors.white, 12)
    }
}
