import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Zelto

// The diary's date picker in its own look: a month of six weeks from Monday, the month's name
// with arrows to the months before and after, and only the days from `firstDate` to `lastDate`
// (yyyy-MM-dd) selectable. Choosing a day closes it with `picked(date)`; "Cancel", Escape or a
// press outside close it without a choice. From the keyboard: arrows move the day, Page Up and
// Page Down the month, Enter chooses.
GlassDialog {
    id: control

    property string initialDate
    property string firstDate: "2020-01-01"
    property string lastDate: "2100-01-01"
    signal picked(string date)

    iconName: "calendar"
    title: "Select date"
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    onAboutToShow: {
        calendar.firstDate = control.firstDate
        calendar.lastDate = control.lastDate
        if (control.initialDate !== "")
            calendar.selectedDate = control.initialDate
    }
    onOpened: grid.forceActiveFocus()

    function choose(date) {
        if (calendar.choose(date)) {
            control.close()
            control.picked(date)
        }
    }

    DiaryCalendar { id: calendar }

    RowLayout {
        Layout.fillWidth: true
        spacing: 6
        IconButton {
            iconName: "chevron-right"
            rotation: 180
            label: "Previous month"
            ink: DiaryColors.accent
            enabled: calendar.canGoBack
            onClicked: calendar.showMonth(-1)
        }
        Text {
            Layout.fillWidth: true
            text: calendar.title
            color: DiaryColors.text
            font.pixelSize: 17
            font.weight: Font.Bold
            horizontalAlignment: Text.AlignHCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        IconButton {
            iconName: "chevron-right"
            label: "Next month"
            ink: DiaryColors.accent
            enabled: calendar.canGoForward
            onClicked: calendar.showMonth(1)
        }
    }

    Row {
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        Repeater {
            model: calendar.weekdays
            delegate: Text {
                required property string modelData
                required property int index
                width: grid.width / 7
                text: modelData
                color: index >= 5 ? DiaryColors.alpha(DiaryColors.accent, 70) : DiaryColors.secondaryText
                font.pixelSize: 12
                font.weight: Font.DemiBold
                horizontalAlignment: Text.AlignHCenter
            }
        }
    }

    Grid {
        id: grid
        objectName: "datePickerGrid"
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        columns: 7
        focus: true
        activeFocusOnTab: true
        Accessible.role: Accessible.Table
        Accessible.name: calendar.title

        Keys.onPressed: event => {
            switch (event.key) {
            case Qt.Key_Left: calendar.moveFocus(-1); break
            case Qt.Key_Right: calendar.moveFocus(1); break
            case Qt.Key_Up: calendar.moveFocus(-7); break
            case Qt.Key_Down: calendar.moveFocus(7); break
            case Qt.Key_PageUp: calendar.showMonth(-1); break
            case Qt.Key_PageDown: calendar.showMonth(1); break
            case Qt.Key_Return:
            case Qt.Key_Enter:
            case Qt.Key_Space: control.choose(calendar.focusDate); break
            default: return
            }
            event.accepted = true
        }

        Repeater {
            model: calendar.days
            delegate: AbstractButton {
                id: cell
                required property var modelData
                width: grid.width / 7
                height: 40
                enabled: modelData.enabled
                focusPolicy: Qt.NoFocus
                Accessible.role: Accessible.Button
                Accessible.name: modelData.name
                Accessible.checkable: true
                Accessible.checked: modelData.selected
                Accessible.onPressAction: control.choose(modelData.date)
                onClicked: control.choose(modelData.date)

                background: Rectangle {
                    anchors.fill: parent
                    anchors.margins: 2
                    radius: 12
                    color: cell.modelData.selected ? DiaryColors.accent
                         : cell.hovered && cell.enabled ? DiaryColors.alpha(DiaryColors.white, 8)
                         : "transparent"
                    border.width: cell.modelData.focused && grid.activeFocus ? 2
                                  : cell.modelData.today && !cell.modelData.selected ? 1 : 0
                    border.color: cell.modelData.focused && grid.activeFocus ? DiaryColors.white
                                                                           : DiaryColors.alpha(DiaryColors.accent, 60)
                }
                contentItem: Text {
                    text: cell.modelData.day
                    color: cell.modelData.selected ? DiaryColors.inkOnAccent
                         : cell.modelData.inMonth ? DiaryColors.text : DiaryColors.alpha(DiaryColors.secondaryText, 45)
                    opacity: cell.enabled ? 1 : 0.3
                    font.pixelSize: 14
                    font.weight: cell.modelData.selected || cell.modelData.today ? Font.Bold : Font.Normal
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }
    }

    buttons: [
        DiaryDialogButton {
            Layout.fillWidth: true
            label: "Cancel"
            tint: DiaryColors.secondaryText
            onClicked: control.close()
        }
    ]
}
