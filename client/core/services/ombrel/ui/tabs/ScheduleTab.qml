import QtQuick
import QtQuick.Controls.Basic
import Zelto

// The "Расписание" tab: for teachers the class button, the strip of six days, and the lessons
// of the selected day. Pull down, F5 or the refresh button ask for the day again.
Item {
    id: root

    property QtObject api: null
    property var user: ({})
    property Item backdrop: null
    property real bottomInset: 0
    signal switchTab(int index)

    Accessible.role: Accessible.PageTab
    Accessible.name: "Расписание"

    ScheduleTabController {
        id: schedule
        api: root.api
        user: root.user
        onSnack: text => snackBar.show(text)
        onClassSheetRequested: classes => classSheet.openWith(classes)
    }

    Shortcut {
        sequence: StandardKey.Refresh
        enabled: root.visible
        onActivated: schedule.load()
    }

    Column {
        id: header
        width: Math.min(parent.width - 32, 760)
        x: (parent.width - width) / 2
        y: 4
        spacing: 12

        PrimaryButton {
            objectName: "classButton"
            width: parent.width
            visible: schedule.teacher
            label: schedule.classButtonLabel
            iconName: "school"
            busy: schedule.pickingClass
            onTriggered: schedule.pickClass()
        }

        Item {
            width: parent.width
            height: 44
            Flickable {
                id: strip
                anchors.left: parent.left
                anchors.right: refreshButton.left
                anchors.rightMargin: 8
                height: parent.height
                contentWidth: days.implicitWidth
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                Accessible.role: Accessible.PageTabList
                Accessible.name: "Дни недели"
                Row {
                    id: days
                    spacing: 8
                    y: (strip.height - height) / 2
                    Repeater {
                        model: schedule.dayNames
                        delegate: GlassDayButton {
                            required property string modelData
                            required property int index
                            objectName: "dayButton"
                            label: modelData
                            selected: schedule.selectedDay === index + 1
                            backdrop: root.backdrop
                            onClicked: schedule.selectDay(index + 1)
                            onActiveFocusChanged: if (activeFocus) strip.contentX = Math.max(0, Math.min(x, strip.contentWidth - strip.width))
                        }
                    }
                }
            }
            IconButton {
                id: refreshButton
                objectName: "scheduleRefresh"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                iconName: "refresh"
                label: "Обновить"
                ink: DiaryColors.accent
                enabled: !schedule.loading
                onClicked: schedule.load()
            }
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
            visible: schedule.loading
            anchors.horizontalCenter: parent.horizontalCenter
            y: 40
        }
        RetryCard {
            visible: schedule.failed
            anchors.horizontalCenter: parent.horizontalCenter
            y: 24
            backdrop: root.backdrop
            errorText: schedule.error
            onRetry: schedule.load()
        }
        EmptyState {
            objectName: "scheduleEmpty"
            visible: !schedule.loading && !schedule.failed && schedule.lessons.length === 0
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(24, (area.height - root.bottomInset - height) / 2)
            iconName: "calendar-off"
            text: "На этот день уроков нет."
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Flickable {
            id: flick
            anchors.fill: parent
            visible: !schedule.loading && !schedule.failed && schedule.lessons.length > 0
            contentHeight: list.height + 130
            clip: true
            Column {
                id: list
                width: header.width
                x: header.x
                spacing: 12
                SectionTitle {
                    width: parent.width
                    title: schedule.dayTitle
                    subtitle: "Расписание занятий"
                }
                Repeater {
                    model: schedule.lessons
                    delegate: LessonTile {
                        required property var modelData
                        width: list.width
                        lesson: modelData
                        backdrop: root.backdrop
                    }
                }
            }
        }
        PullToRefresh {
            flickable: flick
            refreshing: schedule.loading
            onRefresh: schedule.load()
        }
    }

    ClassPickerSheet {
        id: classSheet
        objectName: "classSheet"
        backdrop: root.backdrop
        onChosen: choice => schedule.classSheetClosed(choice)
    }

    DiarySnackBar { id: snackBar }
}
