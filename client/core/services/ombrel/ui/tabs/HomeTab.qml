import QtQuick
import QtQuick.Controls.Basic
import Zelto

// The "Главная" tab: the greeting and today's date, then today's lessons, the homework to do and
// the latest grades, each section with a link to its own tab. Pull down, F5 or the refresh
// button ask for the overview again.
Item {
    id: root

    property QtObject api: null
    property var user: ({})
    property Item backdrop: null
    property real bottomInset: 0
    signal switchTab(int index)

    Accessible.role: Accessible.PageTab
    Accessible.name: "Главная"

    HomeTabController {
        id: home
        api: root.api
        user: root.user
    }

    Shortcut {
        sequence: StandardKey.Refresh
        enabled: root.visible
        onActivated: home.refresh()
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: column.y + column.height + 130
        clip: true

        Column {
            id: column
            width: Math.min(flick.width - 32, 760)
            x: (flick.width - width) / 2
            y: 4
            spacing: 12

            Item {
                width: parent.width
                height: Math.max(greetingColumn.implicitHeight, refreshButton.height)
                Column {
                    id: greetingColumn
                    anchors.left: parent.left
                    anchors.right: refreshButton.left
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text {
                        objectName: "homeGreeting"
                        width: parent.width
                        text: home.greeting
                        color: DiaryColors.text
                        font.pixelSize: 26
                        font.weight: Font.Bold
                        elide: Text.ElideRight
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Text {
                        objectName: "homeDate"
                        text: home.today
                        color: DiaryColors.secondaryText
                        font.pixelSize: 14
                        Accessible.role: Accessible.StaticText
                        Accessible.name: "Сегодня " + text
                    }
                }
                IconButton {
                    id: refreshButton
                    objectName: "homeRefresh"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "refresh"
                    label: "Обновить"
                    ink: DiaryColors.accent
                    enabled: !home.loading
                    onClicked: home.refresh()
                }
            }

            Item { width: 1; height: 4 }

            LoadingIndicator {
                objectName: "diaryLoading"
                visible: home.loading
                anchors.horizontalCenter: parent.horizontalCenter
            }

            RetryCard {
                visible: home.failed
                anchors.horizontalCenter: parent.horizontalCenter
                backdrop: root.backdrop
                errorText: home.error
                onRetry: home.refresh()
            }

            Column {
                width: parent.width
                spacing: 12
                visible: !home.loading && !home.failed

                SectionTitle {
                    width: parent.width
                    title: "Сегодня"
                    subtitle: home.todaySubtitle
                    actionLabel: "Расписание"
                    onAction: root.switchTab(1)
                }
                Repeater {
                    model: home.lessons
                    delegate: LessonTile {
                        required property var modelData
                        width: column.width
                        lesson: modelData
                        backdrop: root.backdrop
                    }
                }
                EmptyCard {
                    objectName: "emptyCard"
                    width: parent.width
                    visible: home.lessons.length === 0
                    iconName: "calendar-check"
                    text: "На сегодня уроков нет или расписание не заполнено."
                    backdrop: root.backdrop
                }

                Item { width: 1; height: 6 }
                SectionTitle {
                    width: parent.width
                    title: "Домашние задания"
                    subtitle: "Что нужно сделать"
                    actionLabel: "Все"
                    onAction: root.switchTab(3)
                }
                Repeater {
                    model: home.homework
                    delegate: HomeworkCard {
                        required property var modelData
                        width: column.width
                        homework: modelData
                        deletable: false
                        backdrop: root.backdrop
                    }
                }
                EmptyCard {
                    objectName: "emptyCard"
                    width: parent.width
                    visible: home.homework.length === 0
                    iconName: "task"
                    text: "Домашних заданий пока нет."
                    backdrop: root.backdrop
                }

                Item { width: 1; height: 6 }
                SectionTitle {
                    width: parent.width
                    title: home.gradesTitle
                    subtitle: "Твои результаты"
                    actionLabel: "Все"
                    onAction: root.switchTab(2)
                }
                GlassContainer {
                    width: parent.width
                    visible: home.grades.length > 0
                    radius: 22
                    padding: 14
                    implicitHeight: gradeColumn.implicitHeight + 2 * padding
                    backdrop: root.backdrop
                    Column {
                        id: gradeColumn
                        width: parent.width
                        Repeater {
                            model: home.grades
                            delegate: Column {
                                required property var modelData
                                required property int index
                                width: gradeColumn.width
                                GlassDivider { width: parent.width; visible: index > 0 }
                                GradeRow { width: parent.width; grade: modelData }
                            }
                        }
                    }
                }
                EmptyCard {
                    objectName: "emptyCard"
                    width: parent.width
                    visible: home.grades.length === 0
                    iconName: "star"
                    text: "Оценок пока нет."
                    backdrop: root.backdrop
                }
            }
        }
    }

    PullToRefresh {
        flickable: flick
        refreshing: home.loading
        onRefresh: home.refresh()
    }
}
