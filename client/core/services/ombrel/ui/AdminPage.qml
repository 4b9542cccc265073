import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Zelto

// One administration page on the diary's navigation stack: the classes, the subjects or the
// pupils. A transparent bar with the back control, the title and one yellow action; below it
// the loading indicator, the retry card, the empty text, or one glass row per entry with its
// delete button (and, for pupils, the edit button). Escape goes back.
FocusScope {
    id: root

    property QtObject api: null
    property int kind: AdminPageController.Classes

    readonly property var texts: ({
        [AdminPageController.Classes]: { title: "Классы", action: "add", actionName: "Новый класс",
                                         empty: "Классов пока нет.", emptyIcon: "school", icon: "school" },
        [AdminPageController.Subjects]: { title: "Предметы", action: "add", actionName: "Новый предмет",
                                          empty: "Предметов пока нет.", emptyIcon: "book", icon: "book" },
        [AdminPageController.Students]: { title: "Ученики", action: "person-add", actionName: "Новый ученик",
                                          empty: "Учеников пока нет.", emptyIcon: "group", icon: "" }
    })
    readonly property var shown: texts[kind]

    Accessible.role: Accessible.Pane
    Accessible.name: shown.title
    focus: true
    Component.onCompleted: backButton.forceActiveFocus()

    function back() {
        if (root.StackView.view)
            root.StackView.view.pop()
    }

    AdminPageController {
        id: page
        objectName: "adminPageController"
        api: root.api
        kind: root.kind
        onSnack: text => snackBar.show(text)
        onNameDialogRequested: nameDialog.createObject(root).open()
        onStudentDialogRequested: (classes, student) => {
            const dialog = studentDialog.createObject(root, {
                "classes": classes,
                "student": Object.keys(student).length > 0 ? student : null
            })
            dialog.open()
        }
    }

    Rectangle { anchors.fill: parent; color: DiaryColors.page }

    Item {
        id: bar
        width: parent.width
        height: 64
        IconButton {
            id: backButton
            objectName: "adminBack"
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            iconName: "back"
            label: "Назад"
            ink: DiaryColors.text
            onClicked: root.back()
        }
        Text {
            anchors.left: backButton.right
            anchors.leftMargin: 8
            anchors.right: actionButton.left
            anchors.verticalCenter: parent.verticalCenter
            text: root.shown.title
            color: DiaryColors.text
            font.pixelSize: 20
            font.weight: Font.Bold
            elide: Text.ElideRight
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        IconButton {
            id: actionButton
            objectName: "adminAdd"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            iconName: root.shown.action
            label: root.shown.actionName
            ink: DiaryColors.accent
            onClicked: page.add()
        }
    }

    Item {
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        LoadingIndicator {
            anchors.centerIn: parent
            visible: page.status === AdminPageController.Loading
        }
        RetryCard {
            anchors.centerIn: parent
            visible: page.status === AdminPageController.Failed
            errorText: page.error
            onRetry: page.reload()
        }
        EmptyState {
            anchors.centerIn: parent
            visible: page.status === AdminPageController.Loaded && page.rows.length === 0
            iconName: root.shown.emptyIcon
            text: root.shown.empty
        }
        ListView {
            id: list
            objectName: "adminList"
            anchors.fill: parent
            visible: page.status === AdminPageController.Loaded && page.rows.length > 0
            model: page.rows
            spacing: 10
            leftMargin: 16
            rightMargin: 16
            topMargin: 4
            bottomMargin: 24
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ThemedScrollBar {}
            Accessible.role: Accessible.List
            Accessible.name: root.shown.title

            delegate: GlassContainer {
                id: row
                required property var modelData
                width: list.width - list.leftMargin - list.rightMargin
                height: 72
                radius: 20
                padding: 0
                Accessible.role: Accessible.ListItem
                Accessible.name: modelData.title + (modelData.subtitle !== "" ? ", " + modelData.subtitle : "")

                Rectangle {
                    id: badge
                    x: 14
                    anchors.verticalCenter: parent.verticalCenter
                    width: 44
                    height: 44
                    radius: root.kind === AdminPageController.Students ? 22 : 14
                    color: DiaryColors.alpha(DiaryColors.accent, 12)
                    Icon {
                        anchors.centerIn: parent
                        visible: root.kind !== AdminPageController.Students
                        name: root.shown.icon
                        size: 22
                        color: DiaryColors.accent
                    }
                    Text {
                        anchors.centerIn: parent
                        visible: root.kind === AdminPageController.Students
                        text: row.modelData.initial || ""
                        color: DiaryColors.accent
                        font.pixelSize: 18
                        font.weight: Font.Bold
                    }
                }
                Column {
                    anchors.left: badge.right
                    anchors.leftMargin: 14
                    anchors.right: buttons.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 3
                    Text {
                        width: parent.width
                        text: row.modelData.title
                        color: DiaryColors.text
                        font.pixelSize: 16
                        font.weight: Font.Bold
                        elide: Text.ElideRight
                    }
                    Text {
                        width: parent.width
                        visible: text !== ""
                        text: row.modelData.subtitle
                        color: DiaryColors.secondaryText
                        font.pixelSize: 13
                        elide: Text.ElideRight
                    }
                }
                Row {
                    id: buttons
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    IconButton {
                        visible: root.kind === AdminPageController.Students
                        iconName: "edit"
                        label: "Изменить: " + row.modelData.title
                        ink: DiaryColors.accent
                        onClicked: page.edit(row.modelData.record)
                    }
                    IconButton {
                        iconName: "delete"
                        label: "Удалить: " + row.modelData.title
                        ink: DiaryColors.danger
                        onClicked: page.remove(row.modelData.id)
                    }
                }
            }
        }
    }

    Component {
        id: nameDialog
        AdminNameDialog {
            kind: root.kind
            onSubmitted: name => page.submitName(name)
            onClosed: destroy()
        }
    }

    Component {
        id: studentDialog
        StudentDialog {
            onSubmitted: (body, student) => page.submitStudent(body, student)
            onClosed: destroy()
        }
    }

    DiarySnackBar { id: snackBar }
}
