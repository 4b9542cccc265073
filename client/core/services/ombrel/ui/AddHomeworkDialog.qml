import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Zelto

// Sets new homework: class, subject, the due date and the description. `finished` gets the body
// to send, or null when cancelled or dismissed; "Создать" does nothing while the description is
// blank.
GlassDialog {
    id: control

    signal finished(var body)
    property bool answered: true

    iconName: "book"
    title: "Домашнее задание"
    message: "Заполни информацию о новом задании."

    function openWith(classes, subjects) {
        form.reset(classes, subjects)
        answered = false
        open()
    }
    function submit() {
        const body = form.create()
        if (!body)
            return
        answered = true
        close()
        finished(body)
    }

    onOpened: classField.forceActiveFocus()
    onClosed: {
        form.release()
        if (!answered) {
            answered = true
            finished(null)
        }
    }

    AddHomeworkDialogController { id: form }

    GlassDropdown {
        id: classField
        objectName: "homeworkClass"
        Layout.fillWidth: true
        label: "Класс"
        entries: form.classEntries
        value: form.classId
        onChanged: value => form.classId = value
    }
    GlassDropdown {
        objectName: "homeworkSubject"
        Layout.fillWidth: true
        label: "Предмет"
        entries: form.subjectEntries
        value: form.subjectId
        onChanged: value => form.subjectId = value
    }
    GlassMenuButton {
        objectName: "homeworkDate"
        Layout.fillWidth: true
        iconName: "calendar"
        label: form.dateButtonLabel
        tint: DiaryColors.accent
        backdrop: control.backdrop
        onClicked: datePicker.open()
    }
    ScrollView {
        id: descriptionScroll
        Layout.fillWidth: true
        readonly property real lineHeight: description.font.pixelSize * 1.45
        Layout.preferredHeight: Math.min(Math.max(description.implicitHeight, 3 * lineHeight + 28),
                                         6 * lineHeight + 28)
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        TextArea {
            id: description
            objectName: "homeworkDescription"
            text: form.description
            onTextChanged: if (form.description !== text) form.description = text
            placeholderText: "Описание задания"
            placeholderTextColor: DiaryColors.secondaryText
            color: DiaryColors.text
            selectionColor: DiaryColors.alpha(DiaryColors.accent, 40)
            font.pixelSize: 15
            wrapMode: TextEdit.Wrap
            padding: 14
            inputMethodHints: Qt.ImhMultiLine
            Accessible.name: "Описание задания"
            // Tab leaves the field, as in every other field of the dialog
            Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
            Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
            background: Rectangle {
                radius: 16
                color: DiaryColors.alpha(DiaryColors.white, 5.5)
                border.color: description.activeFocus ? DiaryColors.alpha(DiaryColors.accent, 60)
                                                      : DiaryColors.alpha(DiaryColors.white, 10)
            }
        }
    }

    buttons: [
        DiaryDialogButton {
            Layout.fillWidth: true
            label: "Отмена"
            tint: DiaryColors.secondaryText
            onClicked: control.close()
        },
        DiaryDialogButton {
            objectName: "homeworkCreate"
            Layout.fillWidth: true
            label: "Создать"
            accent: true
            onClicked: control.submit()
        }
    ]

    DiaryDatePicker {
        id: datePicker
        objectName: "homeworkDatePicker"
        backdrop: control.backdrop
        initialDate: form.isoDate
        firstDate: form.firstDate
        lastDate: form.lastDate
        onPicked: date => form.isoDate = date
    }
}
