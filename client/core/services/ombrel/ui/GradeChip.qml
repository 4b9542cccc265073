import QtQuick
import Zelto

// A lesson mark: the mark large in its colour and the date small and grey under it, on a fill
// of the colour at 13 % with a border at 45 %. When `deletable`, a long press runs
// `deleteRequested`, and on a desktop a right click or the context-menu key (Shift+F10) does
// the same; a plain press does nothing.
Rectangle {
    id: root

    property var mark
    property string date
    property bool deletable: false
    signal deleteRequested()

    readonly property color tint: DiaryRecords.gradeColor(mark)
    readonly property string markText: DiaryRecords.markText(mark)

    implicitWidth: Math.max(58, column.implicitWidth + 22)
    implicitHeight: column.implicitHeight + 18
    radius: 14
    color: DiaryColors.alpha(tint, 13)
    border.width: activeFocus ? 2 : 1
    border.color: activeFocus ? DiaryColors.white : DiaryColors.alpha(tint, 45)
    activeFocusOnTab: deletable
    Accessible.role: Accessible.StaticText
    Accessible.name: "Оценка " + markText + ", " + date
    Accessible.description: deletable ? "Долгое нажатие или клавиша меню удаляет оценку" : ""

    function requestDelete() {
        if (root.deletable)
            root.deleteRequested()
    }

    Keys.onMenuPressed: root.requestDelete()
    Keys.onPressed: event => {
        if (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)) {
            root.requestDelete()
            event.accepted = true
        }
    }

    TapHandler {
        acceptedButtons: Qt.LeftButton
        onLongPressed: root.requestDelete()
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: root.requestDelete()
    }

    Column {
        id: column
        anchors.centerIn: parent
        spacing: 2
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.markText
            color: root.tint
            font.pixelSize: 22
            font.weight: Font.Bold
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.date
            color: DiaryColors.secondaryText
            font.pixelSize: 11
        }
    }
}
