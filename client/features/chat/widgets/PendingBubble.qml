import QtQuick
import QtQuick.Controls.Basic
import Zelto

// One of the user's messages on its way (or one that did not get there), below the list: the
// text or file name, an upload's progress with "Отмена", and for a failed one the reason with
// "Повторить" and "Отмена". It goes once the list holds the message.
Item {
    id: root

    objectName: "pendingBubble"
    property int localId: 0
    property string kind: "text"
    property string text
    property string fileName
    property real progress: -1
    property bool failed: false
    property bool sent: false
    property string error

    signal retry()
    signal cancel()

    readonly property real maxWidth: Math.min(540, width - 10 - 54)
    readonly property string label: kind === "file" ? "📎 " + fileName
                                  : kind === "gif" ? "GIF" : text

    implicitHeight: bubble.height + 8 + 6
    height: implicitHeight

    Accessible.role: Accessible.ListItem
    Accessible.name: "Вы: " + label + ". " + status.text

    Item {
        id: bubble
        x: root.width - 10 - width
        y: 4
        width: Math.min(root.maxWidth, Math.max(column.implicitWidth, 120) + 28)
        height: column.implicitHeight + 19
        opacity: root.failed ? 1 : 0.75
        // faded as one picture: faded part by part, the bubble's overlapping pieces would show
        // through each other
        layer.enabled: opacity < 1

        BubbleShape {
            objectName: "pendingShape"
            anchors.fill: parent
            fill: "#312904"
            stroke: root.failed ? "#FF4D5A" : "#2EFFD000"
            sharpCorner: Qt.BottomRightCorner
        }

        Column {
            id: column
            x: 14
            y: 10
            width: bubble.width - 28
            spacing: 6

            Text {
                width: Math.min(implicitWidth, root.maxWidth - 28)
                text: root.label
                color: AppTheme.text
                font.pixelSize: 15
                lineHeight: 1.38
                wrapMode: Text.Wrap
                maximumLineCount: 8
                elide: Text.ElideRight
            }

            // an upload's progress
            Rectangle {
                objectName: "uploadProgress"
                visible: root.kind === "file" && !root.failed && !root.sent
                width: Math.min(root.maxWidth - 28, 240)
                height: 4
                radius: 2
                color: AppTheme.withOpacity(AppTheme.accent, 18)
                Rectangle {
                    width: parent.width * Math.max(0, Math.min(1, root.progress))
                    height: parent.height
                    radius: 2
                    color: AppTheme.accent
                    Behavior on width { NumberAnimation { duration: 120 } }
                }
            }

            Row {
                spacing: 6
                Spinner {
                    visible: !root.failed && !root.sent
                    size: 12
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    id: status
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, root.maxWidth - 60)
                    text: root.failed ? "Не отправлено" + (root.error !== "" ? ": " + root.error : "")
                        : root.sent ? "Отправлено"
                        : root.kind === "file" && root.progress >= 0
                          ? "Загрузка " + Math.round(root.progress * 100) + " %"
                          : "Отправляется..."
                    color: root.failed ? AppTheme.error : AppTheme.mutedText
                    font.pixelSize: 10
                    elide: Text.ElideRight
                }
            }

            Row {
                spacing: 4
                visible: root.failed || (root.kind === "file" && !root.sent)
                FlatTextButton {
                    objectName: "retrySend"
                    visible: root.failed
                    text: "Повторить"
                    onClicked: root.retry()
                }
                FlatTextButton {
                    objectName: "cancelSend"
                    text: "Отмена"
                    ink: AppTheme.mutedText
                    onClicked: root.cancel()
                }
            }
        }
    }
}
