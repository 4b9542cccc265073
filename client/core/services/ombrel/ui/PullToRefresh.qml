import QtQuick
import QtQuick.Controls.Basic
import Zelto

// Pull-to-refresh for a diary list: pulling `flickable` down past its top by `threshold` and
// letting go runs `refresh`. A yellow spinner follows the pull and turns while `refreshing`.
Item {
    id: root

    property Flickable flickable: null
    property bool refreshing: false
    property real threshold: 72
    signal refresh()

    readonly property real pull: flickable ? Math.max(0, -flickable.verticalOvershoot) : 0

    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    width: 40
    height: 40
    y: Math.min(root.pull, root.threshold) - height + 8
    z: 10
    visible: pull > 4
    opacity: Math.min(1, pull / threshold)

    Connections {
        target: root.flickable
        function onDragEnded() {
            if (root.pull >= root.threshold && !root.refreshing)
                root.refresh()
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: DiaryColors.surface
        border.color: DiaryColors.alpha(DiaryColors.accent, 20)
        Spinner {
            anchors.centerIn: parent
            size: 22
            strokeWidth: 2.5
            color: DiaryColors.accent
            trackColor: "transparent"
            running: root.refreshing || root.pull >= root.threshold
        }
    }
}
