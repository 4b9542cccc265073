import QtQuick
import Zelto

// A hairline between glass rows: 1 high, white at 7.5 %.
Rectangle {
    implicitHeight: 1
    height: 1
    color: DiaryColors.alpha(DiaryColors.white, 7.5)
}
