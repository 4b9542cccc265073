import QtQuick
import QtQuick.Controls.Basic
import Zelto

// The teacher's pupil choice: "Выбери ученика", a scrolling list (at most 60 % of the screen)
// of the pupils with their class, and "Закрыть". `chosen` gets the student object.
GlassBottomSheet {
    id: control

    property var students: []
    signal chosen(var student)

    onOpened: {
        list.positionViewAtBeginning()
        if (list.count > 0) {
            list.currentIndex = 0
            list.forceActiveFocus()
        } else {
            closeButton.forceActiveFocus()
        }
    }

    contentItem: Column {
        spacing: 12
        Accessible.role: Accessible.Pane
        Accessible.name: "Выбери ученика"
        Text {
            text: "Выбери ученика"
            color: DiaryColors.text
            font.pixelSize: 20
            font.weight: Font.Bold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        ListView {
            id: list
            objectName: "studentSheetList"
            width: parent.width
            height: Math.min(contentHeight, (control.parent ? control.parent.height : 600) * 0.6)
            model: control.students
            spacing: 8
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            keyNavigationEnabled: true
            activeFocusOnTab: true
            ScrollBar.vertical: ThemedScrollBar {}
            Accessible.role: Accessible.List
            Accessible.name: "Ученики"
            highlightMoveDuration: 0
            highlight: Rectangle {
                z: 2
                radius: 16
                color: "transparent"
                border.width: 1
                border.color: DiaryColors.accent
                visible: list.activeFocus
            }
            Keys.onReturnPressed: if (currentIndex >= 0) currentItem.clicked()
            Keys.onEnterPressed: if (currentIndex >= 0) currentItem.clicked()
            delegate: GlassMenuButton {
                required property var modelData
                required property int index
                width: list.width
                iconName: "person"
                label: modelData.label
                focusPolicy: Qt.NoFocus
                onClicked: {
                    control.close()
                    control.chosen(modelData.student)
                }
            }
        }
        GlassMenuButton {
            id: closeButton
            width: parent.width
            iconName: "close"
            label: "Закрыть"
            tint: DiaryColors.secondaryText
            onClicked: control.close()
        }
    }
}
