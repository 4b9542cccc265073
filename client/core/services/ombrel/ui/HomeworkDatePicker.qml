import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Zelto

// The add-homework dialog's month calendar in the diary's look, for picking one date between
// `from` and `to`. Arrows move the day, Page Up and Page Down the month, Enter picks it, Escape
// closes without a pick. Its texts are English, like the toolkit's own texts in the diary.
Popup {
    id: control

    property date date: new Date()
    property date from: new Date(2020, 0, 1)
    property date to: new Date(2100, 0, 1)
    property Item backdrop: null
    signal picked(date date)

    // the day the keyboard is on, and the month shown
    property date cursor: new Date()
    readonly property var calendarLocale: Qt.locale("en_US")

    function dayValue(d) { return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime() }
    function clamp(d) {
        if (dayValue(d) < dayValue(from)) return new Date(from.getFullYear(), from.getMonth(), from.getDate())
        if (dayValue(d) > dayValue(to)) return new Date(to.getFullYear(), to.getMonth(), to.getDate())
        return d
    }
    function moveDays(n) { cursor = clamp(new Date(cursor.getFullYear(), cursor.getMonth(), cursor.getDate() + n)) }
    function moveMonths(n) {
        const last = new Date(cursor.getFullYear(), cursor.getMonth() + n + 1, 0).getDate()
        cursor = clamp(new Date(cursor.getFullYear(), cursor.getMonth() + n, Math.min(cursor.getDate(), last)))
    }
    function pick(d) {
        if (dayValue(d) < dayValue(from) || dayValue(d) > dayValue(to))
            return
        close()
        picked(new Date(d.getFullYear(), d.getMonth(), d.getDate()))
    }

    parent: T.Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: parent
    width: parent ? Math.min(parent.width - 36, 380) : 340
    padding: 18
    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.65) }

    onAboutToShow: cursor = clamp(new Date(date.getFullYear(), date.getMonth(), date.getDate()))
    onOpened: body.forceActiveFocus()

    background: GlassPanel {
        backdrop: control.backdrop
        blurRadius: 50
        radius: 24
        fill: DiaryColors.alpha(DiaryColors.surface, 96)
        borderColor: DiaryColors.alpha(DiaryColors.white, 12)
        shadowOpacity: 0.3
    }

    contentItem: FocusScope {
        id: body
        implicitHeight: layout.implicitHeight
        Accessible.role: Accessible.Dialog
        Accessible.name: "Select date"
        Keys.onLeftPressed: control.moveDays(-1)
        Keys.onRightPressed: control.moveDays(1)
        Keys.onUpPressed: control.moveDays(-7)
        Keys.onDownPressed: control.moveDays(7)
        Keys.onPressed: event => {
            if (event.key === Qt.Key_PageUp) { control.moveMonths(-1); event.accepted = true }
            else if (event.key === Qt.Key_PageDown) { control.moveMonths(1); event.accepted = true }
        }
        Keys.onReturnPressed: control.pick(control.cursor)
        Keys.onEnterPressed: control.pick(control.cursor)

        ColumnLayout {
            id: layout
            width: parent.width
            spacing: 10

            RowLayout {
                Layout.fillWidth: true
                IconButton {
                    iconName: "back"
                    label: "Previous month"
                    ink: DiaryColors.accent
                    focusPolicy: Qt.NoFocus
                    enabled: control.cursor.getFullYear() * 12 + control.cursor.getMonth()
                             > control.from.getFullYear() * 12 + control.from.getMonth()
                    onClicked: control.moveMonths(-1)
                }
                Text {
                    objectName: "datePickerTitle"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: control.calendarLocale.standaloneMonthName(control.cursor.getMonth(), Locale.LongFormat)
                          + " " + control.cursor.getFullYear()
                    color: DiaryColors.text
                    font.pixelSize: 17
                    font.weight: Font.Bold
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                IconButton {
                    iconName: "chevron-right"
                    label: "Next month"
                    ink: DiaryColors.accent
                    focusPolicy: Qt.NoFocus
                    enabled: control.cursor.getFullYear() * 12 + control.cursor.getMonth()
                             < control.to.getFullYear() * 12 + control.to.getMonth()
                    onClicked: control.moveMonths(1)
                }
            }

            DayOfWeekRow {
                Layout.fillWidth: true
                locale: control.calendarLocale
                delegate: Text {
                    required property string shortName
                    text: shortName
                    color: DiaryColors.secondaryText
                    font.pixelSize: 12
                    horizontalAlignment: Text.AlignHCenter
                }
            }

            MonthGrid {
                id: grid
                Layout.fillWidth: true
                month: control.cursor.getMonth()
                year: control.cursor.getFullYear()
                locale: control.calendarLocale
                onClicked: d => control.pick(d)
                delegate: Rectangle {
                    id: cell
                    required property var model
                    readonly property bool inRange: control.dayValue(model.date) >= control.dayValue(control.from)
                                                    && control.dayValue(model.date) <= control.dayValue(control.to)
                    readonly property bool isCursor: control.dayValue(model.date) === control.dayValue(control.cursor)
                    readonly property bool isChosen: control.dayValue(model.date) === control.dayValue(control.date)
                    implicitWidth: (grid.availableWidth - 6 * grid.spacing) / 7
                    implicitHeight: 38
                    radius: 12
                    color: isChosen ? DiaryColors.accent
                                    : isCursor ? DiaryColors.alpha(DiaryColors.accent, 15) : "transparent"
                    border.color: isCursor && body.activeFocus ? DiaryColors.accent : "transparent"
                    Text {
                        anchors.centerIn: parent
                        text: cell.model.day
                        font.pixelSize: 14
                        font.weight: cell.isChosen || cell.model.today ? Font.Bold : Font.Normal
                        color: cell.isChosen ? DiaryColors.inkOnAccent
                             : !cell.inRange ? DiaryColors.alpha(DiaryColors.secondaryText, 30)
                             : cell.model.month === grid.month ? DiaryColors.text
                             : DiaryColors.alpha(DiaryColors.secondaryText, 60)
                    }
                }
            }
        }
    }
}
