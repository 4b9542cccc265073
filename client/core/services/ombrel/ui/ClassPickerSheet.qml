import QtQuick
import QtQuick.Controls.Basic
import Zelto

// The teacher's class sheet of the schedule: "Мой класс по умолчанию" (grey) and one yellow
// entry per class. `chosen` gets the class id, or -1 for the default class; dismissed without a
// choice it gets null.
GlassBottomSheet {
    id: control

    property var entries: []
    property bool answered: false
    signal chosen(var choice)

    function openWith(list) {
        entries = list
        answered = false
        open()
    }
    function choose(value) {
        if (answered)
            return
        answered = true
        close()
        chosen(value)
    }

    onOpened: defaultButton.forceActiveFocus()
    onClosed: if (!answered) { answered = true; chosen(null) }

    contentItem: Flickable {
        implicitHeight: Math.min(sheetColumn.implicitHeight, (control.parent ? control.parent.height * 0.75 : 600))
        contentHeight: sheetColumn.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Accessible.role: Accessible.Pane
        Accessible.name: "Выбери класс"

        Column {
            id: sheetColumn
            width: parent.width
            spacing: 10
            Text {
                width: parent.width
                text: "Выбери класс"
                color: DiaryColors.text
                font.pixelSize: 20
                font.weight: Font.Bold
                bottomPadding: 4
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            GlassMenuButton {
                id: defaultButton
                width: parent.width
                iconName: "clear"
                label: "Мой класс по умолчанию"
                tint: DiaryColors.secondaryText
                onClicked: control.choose(-1)
            }
            Repeater {
                model: control.entries
                delegate: GlassMenuButton {
                    required property var modelData
                    objectName: "classEntry"
                    width: sheetColumn.width
                    iconName: "school"
                    label: modelData.text
                    tint: DiaryColors.accent
                    onClicked: control.choose(modelData.value)
                }
            }
        }
    }
}
