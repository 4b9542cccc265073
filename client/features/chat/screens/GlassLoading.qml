import QtQuick
import Zelto

// The first load: a 72-pixel frosted square with an accent progress ring.
Rectangle {
    width: 72
    height: 72
    radius: 22
    color: AppTheme.withOpacity(AppTheme.surface, 80)
    border.color: AppTheme.withOpacity("white", 8)
    Accessible.role: Accessible.ProgressBar
    Accessible.name: "Загрузка сообщений"
    Spinner { anchors.centerIn: parent; size: 32; running: parent.visible }
}
