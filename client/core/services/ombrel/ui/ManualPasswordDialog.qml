import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Zelto

// Asks for the web diary's password by hand. `finished` gets the trimmed text, or null when
// cancelled or dismissed; blank text does nothing.
GlassDialog {
    id: control

    signal finished(var password)
    property bool shown: false
    property bool answered: false

    iconName: "lock"
    title: "Вход в веб-дневник"
    message: "Биометрия недоступна. Введите пароль от веб-дневника вручную."

    function submit() {
        const text = field.text.trim()
        if (text === "")
            return
        answered = true
        control.close()
        control.finished(text)
    }

    onAboutToShow: {
        answered = false
        field.text = ""
        shown = false
    }
    onOpened: field.forceActiveFocus()
    onClosed: if (!answered) { answered = true; control.finished(null) }

    GlassTextField {
        id: field
        objectName: "manualPasswordField"
        Layout.fillWidth: true
        label: "Пароль"
        iconName: "lock"
        hidden: !control.shown
        endIconName: control.shown ? "eye-off" : "eye"
        endAccessibleName: control.shown ? "Скрыть пароль" : "Показать пароль"
        onEndClicked: control.shown = !control.shown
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
            Layout.fillWidth: true
            label: "Войти"
            accent: true
            onClicked: control.submit()
        }
    ]
}
