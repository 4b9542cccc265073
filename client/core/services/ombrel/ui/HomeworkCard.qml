import QtQuick
import QtQuick.Controls.Basic
import Zelto

// One homework entry on glass: a book in a yellow square, the subject and its due line, the red
// delete button when `deletable`, the description, and the attached files by name (no action).
// `homework` is a homework view of the tab's controller.
GlassContainer {
    id: root

    property var homework: ({})
    property bool deletable: false
    signal deleteRequested()

    objectName: "homeworkCard"
    radius: 22
    padding: 16
    implicitHeight: column.implicitHeight + 2 * padding
    Accessible.role: Accessible.ListItem
    Accessible.name: [homework.subject, homework.due, homework.description].filter(t => t).join(", ")

    Column {
        id: column
        width: parent.width
        spacing: 12

        Item {
            width: parent.width
            height: Math.max(42, heading.implicitHeight)
            Rectangle {
                id: bookSquare
                width: 42
                height: 42
                radius: 13
                anchors.verticalCenter: parent.verticalCenter
                color: DiaryColors.alpha(DiaryColors.accent, 12)
                Icon { anchors.centerIn: parent; name: "book"; size: 20; color: DiaryColors.accent }
            }
            Column {
                id: heading
                anchors.left: bookSquare.right
                anchors.leftMargin: 12
                anchors.right: deleteButton.visible ? deleteButton.left : parent.right
                anchors.rightMargin: deleteButton.visible ? 8 : 0
                anchors.verticalCenter: parent.verticalCenter
                spacing: 3
                Text {
                    width: parent.width
                    text: root.homework.subject || ""
                    color: DiaryColors.text
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                }
                Text {
                    objectName: "homeworkDue"
                    width: parent.width
                    text: root.homework.due || ""
                    color: DiaryColors.secondaryText
                    font.pixelSize: 12
                    elide: Text.ElideRight
                }
            }
            AbstractButton {
                id: deleteButton
                objectName: "homeworkDelete"
                visible: root.deletable
                width: 40
                height: 40
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                focusPolicy: Qt.StrongFocus
                hoverEnabled: true
                Accessible.role: Accessible.Button
                Accessible.name: "Удалить задание " + (root.homework.subject || "")
                Accessible.onPressAction: root.deleteRequested()
                Keys.onReturnPressed: root.deleteRequested()
                Keys.onEnterPressed: root.deleteRequested()
                onClicked: root.deleteRequested()
                contentItem: Item {
                    Icon { anchors.centerIn: parent; name: "delete"; size: 20; color: DiaryColors.danger }
                }
                background: Rectangle {
                    radius: 12
                    color: DiaryColors.alpha(DiaryColors.danger, deleteButton.pressed ? 20 : deleteButton.hovered ? 14 : 10)
                    border.color: deleteButton.visualFocus ? DiaryColors.danger : "transparent"
                }
            }
        }
        Text {
            objectName: "homeworkDescription"
            width: parent.width
            visible: text !== ""
            text: root.homework.description || ""
            color: DiaryColors.text
            font.pixelSize: 14
            wrapMode: Text.Wrap
        }
        GlassDivider {
            width: parent.width
            visible: fileList.count > 0
        }
        Column {
            width: parent.width
            spacing: 6
            visible: fileList.count > 0
            Repeater {
                id: fileList
                model: root.homework.files || []
                delegate: Row {
                    required property string modelData
                    spacing: 8
                    Icon { name: "attach"; size: 16; color: DiaryColors.accent; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        objectName: "homeworkFile"
                        text: modelData
                        color: DiaryColors.secondaryText
                        font.pixelSize: 13
                        elide: Text.ElideRight
                        width: Math.min(implicitWidth, column.width - 24)
                    }
                }
            }
        }
    }
}
