import QtQuick
import QtQuick.Controls.Basic
import Zelto

// The school diary as a page of its own with its own navigation stack: settles the messenger
// token, then the session gate chooses between loading, the retry card, the sign-in screen and
// the shell. `close()` leaves the diary.
Page {
    id: root

    property int userId: 0
    property string serviceToken: ""
    signal closeRequested()

    title: "Школьный дневник"
    background: Rectangle { color: DiaryColors.page }
    Accessible.role: Accessible.Pane
    Accessible.name: "Школьный дневник"

    SchoolDiaryController {
        id: diary
        userId: root.userId
        serviceToken: root.serviceToken
    }

    function close() {
        if (typeof Navigator !== "undefined")
            Navigator.pop()
        root.closeRequested()
    }

    Component {
        id: loadingPage
        Rectangle {
            color: DiaryColors.page
            LoadingIndicator { anchors.centerIn: parent }
        }
    }

    Component {
        id: gatePage
        SessionGate {
            zeltoUserId: root.userId
            zeltoToken: diary.zeltoToken
            diaryStack: stack
            onLeaveRequested: root.close()
        }
    }

    StackView {
        id: stack
        objectName: "diaryStack"
        anchors.fill: parent
        initialItem: loadingPage
        focus: true
        Keys.onEscapePressed: event => {
            if (stack.depth > 1) { stack.pop(); event.accepted = true }
        }
    }

    Connections {
        target: diary
        function onStateChanged() {
            if (!diary.loading && stack.depth === 1 && stack.currentItem
                    && stack.currentItem.objectName !== "sessionGate")
                stack.replace(gatePage, {}, StackView.Immediate)
        }
    }
    Component.onCompleted: if (!diary.loading) stack.replace(gatePage, {}, StackView.Immediate)
}
