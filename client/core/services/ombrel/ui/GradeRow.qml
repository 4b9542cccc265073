import QtQuick
import Zelto

// One grade in a list: the mark in its colour in a 42 px square (fill at 13 %, border at 45 %),
// the subject, the pupil's name when given, and the period with the date. `grade` is a grade
// view of the tab's controller.
Item {
    id: root

    property var grade: ({})
    readonly property color markColor: grade.color !== undefined ? grade.color : DiaryColors.accent

    objectName: "gradeRow"
    implicitHeight: Math.max(42, column.implicitHeight) + 16
    Accessible.role: Accessible.ListItem
    Accessible.name: ["Оценка " + grade.mark, grade.subject, grade.pupil, grade.details]
                     .filter(t => t).join(", ")

    Rectangle {
        id: square
        width: 42
        height: 42
        radius: 13
        anchors.verticalCenter: parent.verticalCenter
        color: DiaryColors.alpha(root.markColor, 13)
        border.color: DiaryColors.alpha(root.markColor, 45)
        Text {
            objectName: "gradeMark"
            anchors.centerIn: parent
            text: root.grade.mark || ""
            color: root.markColor
            font.pixelSize: 18
            font.weight: Font.Bold
        }
    }
    Column {
        id: column
        anchors.left: square.right
        anchors.leftMargin: 14
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3
        Text {
            width: parent.width
            text: root.grade.subject || ""
            color: DiaryColors.text
            font.pixelSize: 15
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }
        Text {
            objectName: "gradePupil"
            visible: (root.grade.pupil || "") !== ""
            width: parent.width
            text: root.grade.pupil || ""
            color: DiaryColors.secondaryText
            font.pixelSize: 12
            elide: Text.ElideRight
        }
        Text {
            width: parent.width
            text: root.grade.details || ""
            color: DiaryColors.secondaryText
            font.pixelSize: 12
            elide: Text.ElideRight
        }
    }
}
