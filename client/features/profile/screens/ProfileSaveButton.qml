import QtQuick
import Zelto

// The main button of the profile pages: 54 high, radius 17, black on the accent; the accent at
// 35 % while disabled, and a black progress ring in place of the text while `loading`.
AccentButton {
    id: control

    implicitHeight: 54
    background: Rectangle {
        radius: 17
        color: control.enabled ? AppTheme.accent : AppTheme.withOpacity(AppTheme.accent, 35)
        opacity: control.down ? 0.85 : 1.0
        border.width: control.visualFocus ? 2 : 0
        border.color: AppTheme.text
    }
}
