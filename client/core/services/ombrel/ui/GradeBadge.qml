import QtQuick
import Zelto

// A quarter or year mark on one line: the mark in its colour, then the caption small and grey,
// on a fill of the colour at 13 % with a border at 45 %.
Rectangle {
    id: root

    property var mark
    property string caption

    readonly property color tint: DiaryRecords.gradeColor(mark)

    implicitWidth: row.implicitWidth + 24
    implicitHeight: 36
    radius: 12
    color: DiaryColors.alpha(tint, 13)
    border.width: 1
    border.color: DiaryColors.alpha(tint, 45)
    Accessible.role: Accessible.StaticText
    Accessible.name: DiaryRecords.markText(mark) + ", " + caption

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        Text {
            anchors.baseline: captionText.baseline
            text: DiaryRecords.markText(root.mark)
            color: root.tint
            font.pixelSize: 17
            font.weight: Font.Bold
        }
        Text {
            id: captionText
            anchors.verticalCenter: parent.verticalCenter
            text: root.caption
            color: DiaryColors.secondaryText
            font.pixelSize: 12
        }
    }
}
