import QtQuick
import QtQuick.Controls.Basic
import Zelto

// The body of a diary bottom sheet: top corners 30, the page blurred behind (sigma 25), the
// dark fill at 94 % and a thin white line along the top edge, over a black barrier at 55 %.
BottomSheet {
    id: control

    dimOpacity: 0.55
    radius: 30
    blurRadius: 50
    fill: DiaryColors.alpha(DiaryColors.surface, 94)
    width: parent ? Math.min(parent.width, 560) : 360
    leftPadding: 20
    rightPadding: 20
    bottomPadding: 22

    Rectangle {
        parent: control.background
        x: 30
        width: parent ? parent.width - 60 : 0
        height: 1
        color: DiaryColors.alpha(DiaryColors.white, 14)
    }
}
