import QtQuick
import QtQuick.Controls.Basic
import Zelto

// The diary's session gate: the loading page while the stored sign-in is restored, the retry
// card when the server could not be asked, the sign-in screen, or the shell.
Item {
    id: root
    objectName: "sessionGate"

    property int zeltoUserId: 0
    property string zeltoToken: ""
    property StackView diaryStack: null
    signal leaveRequested()

    SessionGateController { id: gate }

    AmbientBackground {
        id: ambient
        anchors.fill: parent
        visible: gate.view !== SessionGateController.Shell
    }

    LoadingIndicator {
        anchors.centerIn: parent
        visible: gate.view === SessionGateController.Loading
    }

    RetryCard {
        anchors.centerIn: parent
        visible: gate.view === SessionGateController.Retry
        backdrop: ambient
        errorText: gate.restoreError
        onRetry: gate.retry()
    }

    Loader {
        anchors.fill: parent
        active: gate.view === SessionGateController.Login
        sourceComponent: DiaryLoginScreen {
            api: gate.api
            backdrop: ambient
            onSignedIn: user => gate.signedIn(user)
            onLeaveRequested: root.leaveRequested()
        }
    }

    // A new shell for every sign-in, so its tabs load afresh.
    Loader {
        id: shellLoader
        anchors.fill: parent
        property int session: gate.session
        active: gate.view === SessionGateController.Shell
        onSessionChanged: if (active) { active = false; active = Qt.binding(() => gate.view === SessionGateController.Shell) }
        sourceComponent: DiaryShell {
            api: gate.api
            user: gate.user
            zeltoUserId: root.zeltoUserId
            zeltoToken: root.zeltoToken
            diaryStack: root.diaryStack
            onSignOutRequested: gate.signOut()
            onLeaveRequested: root.leaveRequested()
        }
    }
}
