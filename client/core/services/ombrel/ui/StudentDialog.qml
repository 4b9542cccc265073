import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Zelto

// The pupil dialog: creating asks for "Логин", "ФИО", "Пароль" and "Класс"; editing for "ФИО",
// "Новый пароль (опционально)" and "Класс". The confirm button closes with the body
// (`submitted(body, student)`); "Отмена" with nothing. It checks nothing: the server decides.
GlassDialog {
    id: control

    property alias classes: form.classes
    property alias student: form.student
    readonly property alias form: form
    signal submitted(var body, var student)

    iconName: form.iconName
    title: form.title
    message: form.message
    onOpened: (form.editing ? nameField : loginField).forceActiveFocus()

    StudentDialogController { id: form }

    GlassTextField {
        id: loginField
        objectName: "studentLogin"
        Layout.fillWidth: true
        visible: !form.editing
        label: "Логин"
        iconName: "at"
        text: form.login
        onTextEdited: form.login = text
        onSubmitted: nameField.forceActiveFocus()
    }
    GlassTextField {
        id: nameField
        objectName: "studentFullName"
        Layout.fillWidth: true
        label: "ФИО"
        iconName: "person"
        text: form.fullName
        onTextEdited: form.fullName = text
        onSubmitted: passwordField.forceActiveFocus()
    }
    GlassTextField {
        id: passwordField
        objectName: "studentPassword"
        Layout.fillWidth: true
        label: form.passwordLabel
        iconName: "lock"
        hidden: true
        text: form.password
        onTextEdited: form.password = text
        onSubmitted: classField.forceActiveFocus()
    }
    GlassDropdown {
        id: classField
        objectName: "studentClass"
        Layout.fillWidth: true
        label: "Класс"
        entries: form.classEntries
        value: form.classId
        onChanged: value => form.classId = value
    }

    buttons: [
        DiaryDialogButton {
            Layout.fillWidth: true
            label: "Отмена"
            tint: DiaryColors.secondaryText
            onClicked: control.close()
        },
        DiaryDialogButton {
            objectName: "studentConfirm"
            Layout.fillWidth: true
            label: form.confirmLabel
            accent: true
            onClicked: {
                const body = form.body()
                const edited = form.editing ? form.student : null
                control.close()
                control.submitted(body, edited)
            }
        }
    ]
}
