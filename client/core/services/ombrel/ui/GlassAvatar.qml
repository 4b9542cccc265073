import QtQuick
import Zelto

// The diary user's mark in the app bar: a 43 px circle, white at 8 %, a yellow border at 35 %
// and a yellow person icon.
Rectangle {
    width: 43
    height: 43
    radius: 21.5
    color: DiaryColors.alpha(DiaryColors.white, 8)
    border.color: DiaryColors.alpha(DiaryColors.accent, 35)
    border.width: 1
    Icon { anchors.centerIn: parent; name: "person"; size: 21; color: DiaryColors.accent }
}
