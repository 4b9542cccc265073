import QtQuick
import QtQuick.Controls.Basic
import Zelto

// The text button: accent text, no fill, radius 14.
Button {
    id: control

    property color ink: AppTheme.accent

    leftPadding: AppTheme.textButtonPadH
    rightPadding: AppTheme.textButtonPadH
    topPadding: AppTheme.textButtonPadV
    bottomPadding: AppTheme.textButtonPadV
    font: AppTheme.textButtonFont
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    Accessible.onPressAction: if (enabled) clicked()
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.ink
        opacity: control.enabled ? 1 : 0.4
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: AppTheme.textButtonRadius
        color: control.down ? AppTheme.withOpacity(control.ink, 14)
                            : control.hovered ? AppTheme.withOpacity(control.ink, 7) : "transparent"
        border.width: control.visualFocus ? 1.5 : 0
        border.color: control.ink
    }
}
