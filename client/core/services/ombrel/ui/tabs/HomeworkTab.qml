import QtQuick
import QtQuick.Controls.Basic
import Zelto

// The "Домашние задания" tab: for teachers the button that sets new homework, then every
// homework entry, with a delete button for teachers. Pull down, F5 or the refresh button ask for
// the list again.
Item {
    id: root

    property QtObject api: null
    property var user: ({})
    property Item backdrop: null
    property real bottomInset: 0
    signal switchTab(int index)

    Accessible.role: Accessible.PageTab
    Accessible.name: "Домашние задания"

    HomeworkTabController {
        id: controller
        api: root.api
        user: root.user
        onSnack: text => snackBar.show(text)
        onAddDialogRequested: (classes, subjects) => addDialog.openWith(classes, subjects)
    }

    Shortcut {
        sequence: StandardKey.Refresh
        enabled: root.visible
        onActivated: controller.reload()
    }

    Item {
        id: header
        width: Math.min(parent.width - 32, 760)
        x: (parent.width - width) / 2
        y: 4
        height: Math.max(addButton.visible ? addButton.implicitHeight : 0, refreshButton.height)

        PrimaryButton {
            id: addButton
            objectName: "addHomeworkButton"
            visible: controller.teacher
            anchors.left: parent.left
            anchors.right: refreshButton.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            label: "Задать домашнее задание"
            iconName: "add"
            busy: controller.adding
            onTriggered: controller.addHomework()
        }
        IconButton {
            id: refreshButton
            objectName: "homeworkRefresh"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            iconName: "refresh"
            label: "Обновить"
            ink: DiaryColors.accent
            enabled: !controller.loading
            onClicked: controller.reload()
        }
    }

    Item {
        id: area
        anchors.top: header.bottom
        anchors.topMargin: 12
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        LoadingIndicator {
            objectName: "diaryLoading"
            visible: controller.loading
            anchors.horizontalCenter: parent.horizontalCenter
            y: 40
        }
        RetryCard {
            visible: controller.failed
            anchors.horizontalCenter: parent.horizontalCenter
            y: 24
            backdrop: root.backdrop
            errorText: controller.error
            onRetry: controller.reload()
        }
        EmptyState {
            objectName: "homeworkEmpty"
            visible: !controller.loading && !controller.failed && controller.entries.length === 0
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(24, (area.height - root.bottomInset - height) / 2)
            iconName: "task"
            text: "Домашних заданий пока нет."
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Flickable {
            id: flick
            anchors.fill: parent
            visible: !controller.loading && !controller.failed && controller.entries.length > 0
            contentHeight: list.height + 130
            clip: true
            Column {
                id: list
                width: header.width
                x: header.x
                spacing: 12
                SectionTitle {
                    width: parent.width
                    title: "Домашние задания"
                    subtitle: "Все задания по предметам"
                }
                Repeater {
                    model: controller.entries
                    delegate: HomeworkCard {
                        required property var modelData
                        width: list.width
                        homework: modelData
                        deletable: controller.teacher
                        backdrop: root.backdrop
                        onDeleteRequested: controller.deleteHomework(modelData.id)
                    }
                }
            }
        }
        PullToRefresh {
            flickable: flick
            refreshing: controller.loading
            onRefresh: controller.reload()
        }
    }

    AddHomeworkDialog {
        id: addDialog
        objectName: "addHomeworkDialog"
        backdrop: root.backdrop
        onFinished: body => controller.addDialogClosed(body)
    }

    DiarySnackBar { id: snackBar }
}
