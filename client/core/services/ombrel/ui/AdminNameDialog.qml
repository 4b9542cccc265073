import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Zelto

// "Новый класс" or "Новый предмет": one field "Название" that has the focus at once.
// "Создать" (or Enter) closes with the text trimmed (`submitted`); "Отмена" with nothing.
GlassDialog {
    id: control

    property int kind: AdminPageController.Classes
    signal submitted(string name)

    readonly property bool forClass: kind === AdminPageController.Classes
    iconName: forClass ? "school" : "book"
    title: forClass ? "Новый класс" : "Новый предмет"
    message: forClass ? "Введите название класса." : "Введите название предмета."
    onOpened: field.forceActiveFocus()

    function submit() {
        const name = field.text.trim()
        control.close()
        control.submitted(name)
    }

    GlassTextField {
        id: field
        objectName: "adminNameField"
        Layout.fillWidth: true
        label: "Название"
        iconName: control.forClass ? "school" : "book"
        onSubmitted: control.submit()
    }

    buttons: [
        DiaryDialogButton {
            Layout.fillWidth: true
            label: "Отмена"
            tint: DiaryColors.secondaryText
            onClicked: control.close()
        },
        DiaryDialogButton {
            objectName: "adminNameCreate"
            Layout.fillWidth: true
            label: "Создать"
            accent: true
            onClicked: control.submit()
        }
    ]
}
