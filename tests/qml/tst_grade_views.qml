import QtQuick
import QtTest
import Zelto

// The grades tab's small views: a chip deletes by long press, right click or the context-menu
// key only when it may; marks take the colour of the mark rule; the add-grade dialog shows the
// quarter field only for a quarter mark and closes with the body; the date picker moves and
// chooses from the keyboard within its range.
TestCase {
    id: testCase
    name: "GradeViews"
    when: windowShown
    visible: true
    width: 420
    height: 760

    Component {
        id: chipComponent
        GradeChip { mark: "5"; date: "02.09.2024" }
    }

    SignalSpy { id: deletes; signalName: "deleteRequested" }

    function test_chipDeletes_data() {
        return [
            { tag: "teacher", deletable: true, expected: 1 },
            { tag: "pupil", deletable: false, expected: 0 },
        ]
    }

    function test_chipDeletes(data) {
        const chip = createTemporaryObject(chipComponent, testCase, { deletable: data.deletable })
        verify(chip)
        deletes.clear()
        deletes.target = chip
        mouseClick(chip) // a plain press does nothing
        compare(deletes.count, 0)
        mouseClick(chip, chip.width / 2, chip.height / 2, Qt.RightButton)
        compare(deletes.count, data.expected)
        mousePress(chip)
        wait(1200) // past the long-press threshold
        mouseRelease(chip)
        compare(deletes.count, 2 * data.expected)
        chip.forceActiveFocus()
        keyClick(Qt.Key_Menu)
        compare(deletes.count, 3 * data.expected)
        keyClick(Qt.Key_F10, Qt.ShiftModifier)
        compare(deletes.count, 4 * data.expected)
    }

    function test_markColours_data() {
        return [
            { tag: "5", mark: "5", colour: "#6ddb6d" },
            { tag: "4", mark: "4", colour: "#c8e04a" },
            { tag: "3", mark: "3", colour: "#ffd000" },
            { tag: "2", mark: "2", colour: "#ff4d5a" },
            { tag: "1", mark: 1, colour: "#ff4d5a" },
            { tag: "НВ", mark: "НВ", colour: "#ffd000" },
            { tag: "7", mark: 7, colour: "#ffd000" },
        ]
    }

    function test_markColours(data) {
        const chip = createTemporaryObject(chipComponent, testCase, { mark: data.mark })
        compare(chip.tint, Qt.color(data.colour))
        compare(chip.color.a.toFixed(3), (Math.round(0.13 * 255) / 255).toFixed(3))
        compare(chip.markText, String(data.mark))
    }

    Component {
        id: dialogComponent
        AddGradeDialog {
            pupil: ({ "id": 9, "full_name": "Петя" })
            subjects: [{ "id": 3, "name": "Алгебра" }, { "id": 4, "name": "Физика" }]
        }
    }

    SignalSpy { id: saved; signalName: "saved" }

    function findNamed(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        const kids = item.children || []
        for (let i = 0; i < kids.length; ++i) {
            const found = findNamed(kids[i], name)
            if (found)
                return found
        }
        return null
    }

    function test_addGradeDialog() {
        const dialog = createTemporaryObject(dialogComponent, testCase)
        dialog.open()
        tryVerify(() => dialog.opened)
        compare(dialog.message, "Ученик: Петя")
        const quarter = findNamed(dialog.contentItem, "gradeQuarter")
        verify(quarter)
        verify(!quarter.visible)
        dialog.form.period = "quarter"
        verify(quarter.visible)
        dialog.form.quarter = 3
        dialog.form.period = "lesson"
        verify(!quarter.visible)

        saved.clear()
        saved.target = dialog
        mouseClick(findNamed(dialog.contentItem, "saveGrade"))
        compare(saved.count, 1)
        const body = saved.signalArguments[0][0]
        compare(body.student_id, 9)
        compare(body.subject_id, 3)
        compare(body.grade, "5")
        compare(body.period, "lesson")
        compare(body.quarter, null)
        compare(body.grade_date.length, 10)
        tryVerify(() => !dialog.visible)
    }

    Component {
        id: pickerComponent
        DiaryDatePicker { initialDate: "2020-01-02" }
    }

    SignalSpy { id: picked; signalName: "picked" }

    function test_datePickerKeyboard() {
        const picker = createTemporaryObject(pickerComponent, testCase)
        picked.clear()
        picked.target = picker
        picker.open()
        tryVerify(() => picker.opened)
        const grid = findNamed(picker.contentItem, "datePickerGrid")
        tryVerify(() => grid.activeFocus)
        keyClick(Qt.Key_Left)
        keyClick(Qt.Key_Left) // 31 December 2019 is out of range: stays on 1 January 2020
        keyClick(Qt.Key_Up)
        keyClick(Qt.Key_PageDown)
        keyClick(Qt.Key_Right)
        keyClick(Qt.Key_Return)
        compare(picked.count, 1)
        compare(picked.signalArguments[0][0], "2020-02-02")
        tryVerify(() => !picker.visible)
    }
}
