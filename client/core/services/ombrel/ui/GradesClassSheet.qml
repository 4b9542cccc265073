import QtQuick
import QtQuick.Controls.Basic
import Zelto

// The teacher's class choice for the grades: "Выбери класс", "Все классы" (grey) and one
// yellow entry per class. `chosen` gets -1 for every class or the class id.
GlassBottomSheet {
    id: control

    property var classes: []
    signal chosen(var id)

    onOpened: allClasses.forceActiveFocus()

    function choose(id) {
        control.close()
        control.chosen(id)
    }

    contentItem: Column {
        spacing: 12
        Accessible.role: Accessible.Pane
        Accessible.name: "Выбери класс"
        Text {
            text: "Выбери класс"
            color: DiaryColors.text
            font.pixelSize: 20
            font.weight: Font.Bold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Flickable {
            width: parent.width
            height: Math.min(entries.implicitHeight, (control.parent ? control.parent.height : 600) * 0.6)
            contentHeight: entries.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ThemedScrollBar {}
            Column {
                id: entries
                width: parent.width
                spacing: 8
                GlassMenuButton {
                    id: allClasses
                    width: parent.width
                    iconName: "close"
                    label: "Все классы"
                    tint: DiaryColors.secondaryText
                    onClicked: control.choose(-1)
                }
                Repeater {
                    model: control.classes
                    delegate: GlassMenuButton {
                        required property var modelData
                        width: entries.width
                        iconName: "school"
                        label: modelData.name
                        onClicked: control.choose(modelData.id)
                    }
                }
            }
        }
    }
}
