import QtQuick
import Zelto

// A diary glass panel: the backdrop blurred (sigma 22), white at 5.5 %, a white border at 10 %
// and a soft black shadow. `backdrop` is the page's ambient background; none: the fill alone.
Item {
    id: root

    default property alias content: inner.data
    property real radius: 24
    property real padding: 16
    property Item backdrop: null
    property color fill: DiaryColors.alpha(DiaryColors.white, 5.5)
    property color borderColor: DiaryColors.alpha(DiaryColors.white, 10)

    implicitWidth: inner.childrenRect.width + 2 * padding
    implicitHeight: inner.childrenRect.height + 2 * padding

    GlassPanel {
        anchors.fill: parent
        backdrop: root.backdrop
        blurRadius: 44
        radius: root.radius
        fill: root.fill
        borderColor: root.borderColor
        shadowOpacity: 0.25
        shadowBlur: 25
    }
    Item {
        id: inner
        anchors.fill: parent
        anchors.margins: root.padding
    }
}
