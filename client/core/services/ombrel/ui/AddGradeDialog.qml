import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Zelto

// "Новая оценка": subject, mark, period and (for a quarter mark) the quarter from fixed lists,
// and the date from the diary's date picker. "Сохранить" closes with the grade body
// (`saved(body)`); "Отмена" or Escape close it with nothing.
GlassDialog {
    id: control

    property alias pupil: form.pupil
    property alias subjects: form.subjects
    readonly property alias form: form
    signal saved(var body)

    iconName: "star"
    title: "Новая оценка"
    message: form.pupilText
    onOpened: subjectField.forceActiveFocus()

    AddGradeDialogController { id: form }

    GlassDropdown {
        id: subjectField
        objectName: "gradeSubject"
        Layout.fillWidth: true
        label: "Предмет"
        entries: form.subjectEntries
        value: form.subjectId
        onChanged: value => form.subjectId = value
    }
    GlassDropdown {
        objectName: "gradeMark"
        Layout.fillWidth: true
        label: "Оценка"
        entries: form.markEntries
        value: form.mark
        onChanged: value => form.mark = value
    }
    GlassDropdown {
        objectName: "gradePeriod"
        Layout.fillWidth: true
        label: "Тип оценки"
        entries: form.periodEntries
        value: form.period
        onChanged: value => form.period = value
    }
    GlassDropdown {
        objectName: "gradeQuarter"
        Layout.fillWidth: true
        visible: form.quarterShown
        label: "Четверть"
        entries: form.quarterEntries
        value: form.quarter
        onChanged: value => form.quarter = value
    }
    GlassMenuButton {
        objectName: "gradeDate"
        Layout.fillWidth: true
        iconName: "calendar"
        label: form.dateButtonLabel
        onClicked: datePicker.open()
    }

    DiaryDatePicker {
        id: datePicker
        objectName: "gradeDatePicker"
        backdrop: control.backdrop
        initialDate: form.date
        onPicked: date => form.date = date
    }

    buttons: [
        DiaryDialogButton {
            Layout.fillWidth: true
            label: "Отмена"
            tint: DiaryColors.secondaryText
            onClicked: control.close()
        },
        DiaryDialogButton {
            objectName: "saveGrade"
            Layout.fillWidth: true
            label: "Сохранить"
            accent: true
            onClicked: {
                const body = form.body()
                control.close()
                control.saved(body)
            }
        }
    ]
}
