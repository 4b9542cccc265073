import QtQuick
import QtQuick.Controls.Basic
import Zelto

// The grades view of a grades tab: the loading indicator, the retry card, "Оценок пока нет.",
// or the scrollable list (pull down to refresh) of one glass card per subject with its lesson
// marks, its average, and its quarter and year marks.
Item {
    id: root

    property GradesTabController controller: null
    property bool showDelete: false
    property Item backdrop: null
    property real bottomInset: 0

    readonly property bool loading: controller && controller.status === GradesTabController.Loading
    readonly property bool failed: controller && controller.status === GradesTabController.Failed
    readonly property bool empty: controller && controller.status === GradesTabController.Loaded
                                  && controller.groups.length === 0

    LoadingIndicator {
        anchors.centerIn: parent
        anchors.verticalCenterOffset: -root.bottomInset / 2
        visible: root.loading
    }

    RetryCard {
        anchors.centerIn: parent
        anchors.verticalCenterOffset: -root.bottomInset / 2
        visible: root.failed
        backdrop: root.backdrop
        errorText: root.controller ? root.controller.error : ""
        onRetry: root.controller.reload()
    }

    EmptyState {
        anchors.centerIn: parent
        anchors.verticalCenterOffset: -root.bottomInset / 2
        visible: root.empty
        iconName: "star"
        text: "Оценок пока нет."
    }

    ListView {
        id: list
        objectName: "gradesList"
        anchors.fill: parent
        visible: !root.loading && !root.failed && !root.empty
        model: root.controller ? root.controller.groups : []
        spacing: 12
        topMargin: 8
        bottomMargin: Math.max(130, root.bottomInset + 16)
        leftMargin: 16
        rightMargin: 16
        boundsBehavior: Flickable.DragOverBounds
        reuseItems: true
        Accessible.role: Accessible.List
        Accessible.name: "Успеваемость"
        ScrollBar.vertical: ThemedScrollBar {}

        // pull down past the top and let go: the list is requested anew
        readonly property real overscroll: originY - topMargin - contentY
        readonly property bool pulled: overscroll > 70
        onDragEnded: if (pulled) root.controller.reload()

        header: Item {
            width: list.width - list.leftMargin - list.rightMargin
            height: title.implicitHeight + 14
            SectionTitle {
                id: title
                width: parent.width
                title: "Успеваемость"
                subtitle: root.controller ? root.controller.listSubtitle : ""
            }
        }

        delegate: GlassContainer {
            id: card
            required property var modelData
            width: list.width - list.leftMargin - list.rightMargin
            height: body.implicitHeight + 2 * padding
            radius: 22
            padding: 16
            backdrop: root.backdrop
            Accessible.role: Accessible.Grouping
            Accessible.name: modelData.subject

            Column {
                id: body
                width: parent.width
                spacing: 10

                Item {
                    width: parent.width
                    height: Math.max(subject.implicitHeight, average.visible ? average.implicitHeight : 0)
                    Text {
                        id: subject
                        anchors.left: parent.left
                        anchors.right: average.visible ? average.left : parent.right
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        text: card.modelData.subject
                        color: DiaryColors.accent
                        font.pixelSize: 17
                        font.weight: Font.Bold
                        elide: Text.ElideRight
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    StatChip {
                        id: average
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        visible: card.modelData.hasAverage
                        label: "средний"
                        value: card.modelData.average
                    }
                }

                Text {
                    text: "За уроки"
                    color: DiaryColors.secondaryText
                    font.pixelSize: 12
                }
                Flow {
                    width: parent.width
                    spacing: 8
                    Repeater {
                        model: card.modelData.lessons
                        delegate: GradeChip {
                            required property var modelData
                            mark: modelData.mark
                            date: modelData.date
                            deletable: root.showDelete
                            onDeleteRequested: root.controller.deleteGrade(modelData.id)
                        }
                    }
                }

                Text {
                    visible: card.modelData.quarters.length > 0
                    text: "За четверти"
                    color: DiaryColors.secondaryText
                    font.pixelSize: 12
                }
                Flow {
                    visible: card.modelData.quarters.length > 0
                    width: parent.width
                    spacing: 8
                    Repeater {
                        model: card.modelData.quarters
                        delegate: GradeBadge {
                            required property var modelData
                            mark: modelData.mark
                            caption: modelData.caption
                        }
                    }
                }

                Text {
                    visible: card.modelData.hasYear
                    text: "Годовая"
                    color: DiaryColors.secondaryText
                    font.pixelSize: 12
                }
                GradeBadge {
                    visible: card.modelData.hasYear
                    mark: card.modelData.year
                    caption: "год"
                }
            }
        }
    }

    Spinner {
        anchors.horizontalCenter: parent.horizontalCenter
        y: Math.max(0, list.overscroll) / 2 - height / 2
        size: 28
        color: DiaryColors.accent
        trackColor: "transparent"
        visible: list.visible && list.overscroll > 10
        running: visible
    }
}
