import QtQuick
import QtQuick.Controls.Basic
import Zelto

// The "Оценки" tab. A pupil sees their grades by subject; a teacher picks a pupil (optionally
// narrowing the choice to a class), sees that pupil's grades, adds grades and deletes a lesson
// grade by a long press (a right click or the context-menu key on a desktop). F5 reloads.
Item {
    id: root

    property QtObject api: null
    property var user: ({})
    property Item backdrop: null
    property real bottomInset: 0
    signal switchTab(int index)

    Accessible.role: Accessible.PageTab
    Accessible.name: "Оценки"

    GradesTabController {
        id: grades
        objectName: "gradesTabController"
        api: root.api
        user: root.user
        onSnack: text => snackBar.show(text)
        onClassSheetRequested: classes => {
            classSheet.classes = classes
            classSheet.open()
        }
        onStudentSheetRequested: students => {
            studentSheet.students = students
            studentSheet.open()
        }
        onGradeDialogRequested: (pupil, subjects) => {
            const dialog = gradeDialog.createObject(root, { "pupil": pupil, "subjects": subjects })
            dialog.open()
        }
    }

    Shortcut {
        sequences: ["F5", "Ctrl+R"]
        enabled: root.visible && (!grades.teacher || grades.hasPupil)
        onActivated: grades.reload()
    }

    Column {
        id: teacherBar
        visible: grades.teacher
        x: 16
        y: 8
        width: parent.width - 32
        spacing: 10

        Row {
            width: parent.width
            spacing: 10
            PrimaryButton {
                objectName: "pickStudentButton"
                width: parent.width - 62
                label: grades.pupilButtonLabel
                iconName: "search"
                onTriggered: grades.pickStudent()
            }
            PrimaryButton {
                objectName: "pickClassButton"
                width: 52
                label: ""
                iconName: "school"
                Accessible.name: "Выбрать класс"
                onTriggered: grades.pickClass()
            }
        }
        PrimaryButton {
            objectName: "addGradeButton"
            visible: grades.hasPupil
            width: parent.width
            label: "Выставить оценку"
            iconName: "add"
            onTriggered: grades.addGrade()
        }
    }

    Item {
        anchors.top: grades.teacher ? teacherBar.bottom : parent.top
        anchors.topMargin: grades.teacher ? 8 : 0
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        EmptyState {
            anchors.centerIn: parent
            anchors.verticalCenterOffset: -root.bottomInset / 2
            width: Math.min(parent.width - 48, 340)
            visible: grades.teacher && !grades.hasPupil
            iconName: "search"
            text: "Выберите ученика, чтобы просмотреть и выставить его оценки."
        }

        GradesList {
            anchors.fill: parent
            visible: !grades.teacher || grades.hasPupil
            controller: grades
            showDelete: grades.teacher
            backdrop: root.backdrop
            bottomInset: root.bottomInset
        }
    }

    GradesClassSheet {
        id: classSheet
        objectName: "gradesClassSheet"
        backdrop: root.backdrop
        onChosen: id => grades.chooseClass(id)
    }

    GradesStudentSheet {
        id: studentSheet
        objectName: "gradesStudentSheet"
        backdrop: root.backdrop
        onChosen: student => grades.chooseStudent(student)
    }

    Component {
        id: gradeDialog
        AddGradeDialog {
            objectName: "addGradeDialog"
            backdrop: root.backdrop
            onSaved: body => grades.saveGrade(body)
            onClosed: destroy()
        }
    }

    DiarySnackBar { id: snackBar }
}
