import QtQuick
import Zelto

// One lesson on glass: its number large in a yellow square, the subject, the time with a clock
// and, when shown, the classroom line. `lesson` is a lesson view of the tab's controller.
GlassContainer {
    id: root

    property var lesson: ({})

    objectName: "lessonTile"
    radius: 20
    padding: 14
    implicitHeight: Math.max(46, column.implicitHeight) + 2 * padding
    Accessible.role: Accessible.ListItem
    Accessible.name: [lesson.number + " урок", lesson.subject, lesson.time,
                      lesson.cabinetShown ? lesson.cabinet : ""].filter(t => t).join(", ")

    Rectangle {
        id: number
        width: 46
        height: 46
        radius: 14
        anchors.verticalCenter: parent.verticalCenter
        color: DiaryColors.alpha(DiaryColors.accent, 12)
        border.color: DiaryColors.alpha(DiaryColors.accent, 25)
        Text {
            anchors.centerIn: parent
            text: root.lesson.number || ""
            color: DiaryColors.accent
            font.pixelSize: 22
            font.weight: Font.Bold
        }
    }
    Column {
        id: column
        anchors.left: number.right
        anchors.leftMargin: 14
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        Text {
            width: parent.width
            text: root.lesson.subject || ""
            color: DiaryColors.text
            font.pixelSize: 16
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }
        Row {
            spacing: 6
            Icon { name: "clock"; size: 14; color: DiaryColors.secondaryText; anchors.verticalCenter: parent.verticalCenter }
            Text {
                objectName: "lessonTime"
                text: root.lesson.time || ""
                color: DiaryColors.secondaryText
                font.pixelSize: 13
            }
        }
        Text {
            objectName: "lessonCabinet"
            visible: root.lesson.cabinetShown === true
            width: parent.width
            text: root.lesson.cabinet || ""
            color: DiaryColors.secondaryText
            font.pixelSize: 13
            elide: Text.ElideRight
        }
    }
}
