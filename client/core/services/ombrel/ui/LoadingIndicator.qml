import QtQuick
import QtQuick.Controls.Basic
import Zelto

// The diary's loading mark: a 62 px circle, white at 5 % with a yellow border at 20 %, holding a
// yellow spinning ring.
Rectangle {
    width: 62
    height: 62
    radius: 31
    color: DiaryColors.alpha(DiaryColors.white, 5)
    border.color: DiaryColors.alpha(DiaryColors.accent, 20)
    border.width: 1
    Accessible.role: Accessible.Animation
    Accessible.name: "Загрузка"
    Spinner {
        anchors.centerIn: parent
        size: 30
        strokeWidth: 2.5
        color: DiaryColors.accent
        trackColor: "transparent"
    }
}
