import QtQuick
import QtQuick.Controls.Basic
import Zelto

// The "Управление" tab: the way to the teacher's three administration pages, each opened anew
// on the diary's own navigation stack (its back control returns here).
Item {
    id: root

    property QtObject api: null
    property var user: ({})
    property Item backdrop: null
    property real bottomInset: 0
    property StackView diaryStack: null
    signal switchTab(int index)

    Accessible.role: Accessible.PageTab
    Accessible.name: "Управление"

    function openPage(kind) {
        if (!root.diaryStack)
            return
        root.diaryStack.push(adminPage, { "api": root.api, "kind": kind })
    }

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + Math.max(130, root.bottomInset + 16)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column
            x: 16
            y: 8
            width: parent.width - 32
            spacing: 12

            SectionTitle {
                width: parent.width
                title: "Управление"
                subtitle: "Классы, предметы, ученики"
            }
            AdminButton {
                objectName: "adminClasses"
                width: parent.width
                backdrop: root.backdrop
                iconName: "school"
                title: "Классы"
                subtitle: "Создание и удаление классов"
                onClicked: root.openPage(AdminPageController.Classes)
            }
            AdminButton {
                objectName: "adminSubjects"
                width: parent.width
                backdrop: root.backdrop
                iconName: "book"
                title: "Предметы"
                subtitle: "Список учебных предметов"
                onClicked: root.openPage(AdminPageController.Subjects)
            }
            AdminButton {
                objectName: "adminStudents"
                width: parent.width
                backdrop: root.backdrop
                iconName: "group"
                title: "Ученики"
                subtitle: "Добавление, изменение, удаление"
                onClicked: root.openPage(AdminPageController.Students)
            }
        }
    }

    Component {
        id: adminPage
        AdminPage {}
    }
}
