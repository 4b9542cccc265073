import QtQuick
import QtQuick.Controls.Basic
import Zelto

// The scroll bar of the theme: 4 thick, accent thumb at 65 %, faint track, thumb at least 40 long.
ScrollBar {
    id: control

    minimumSize: size < 1 && control.parent ? AppTheme.scrollThumbMin / Math.max(1, (orientation === Qt.Vertical ? control.height : control.width)) : 0
    padding: 2
    contentItem: Rectangle {
        implicitWidth: AppTheme.scrollBarThickness
        implicitHeight: AppTheme.scrollBarThickness
        radius: AppTheme.scrollBarRadius
        color: AppTheme.scrollThumb
        opacity: control.policy === ScrollBar.AlwaysOn || (control.active && control.size < 1.0) ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 200 } }
    }
    background: Rectangle {
        implicitWidth: AppTheme.scrollBarThickness + 4
        implicitHeight: AppTheme.scrollBarThickness + 4
        radius: AppTheme.scrollBarRadius
        color: AppTheme.scrollTrack
        opacity: control.active && control.size < 1.0 ? 1 : 0
    }
}
