import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Zelto

// The view logic of the sign-in, registration, profile and password pages: which sign-in view
// shows while checking and after a failed check, the registration form's 360-pixel margins,
// the profile fields' 32-character stop with its counter, and the password eye buttons.
TestCase {
    id: testCase
    name: "AccountViews"
    when: windowShown
    visible: true
    width: 800
    height: 800

    Component { id: loginComponent; LoginScreen { width: 400; height: 700 } }
    Component { id: registerComponent; RegisterScreen { height: 800 } }
    Component { id: profileComponent; EditProfileScreen { width: 400; height: 800 } }
    Component { id: passwordComponent; PasswordScreen { width: 400; height: 800 } }

    function test_signInViews() {
        // No service host is configured here, so both probes fail at once.
        const screen = createTemporaryObject(loginComponent, testCase)
        verify(screen)
        const checking = findChild(screen, "checkingView")
        const network = findChild(screen, "networkView")
        const ban = findChild(screen, "banView")
        const form = findChild(screen, "formView")
        tryCompare(screen.controller, "view", LoginScreenController.NetworkError, 5000)
        verify(!checking.active)
        verify(network.active && network.item.visible)
        verify(!ban.active)
        verify(!form.active)
        compare(network.item.title, "Нет подключения")

        const retry = findChild(network.item, "retryButton")
        verify(retry)
        compare(retry.Accessible.name, "Повторить")
        mouseClick(retry)
        // "Повторить" brings the progress view back while both probes run again.
        compare(screen.controller.view, LoginScreenController.Checking)
        verify(checking.active)
        verify(!network.active)
        tryCompare(screen.controller, "view", LoginScreenController.NetworkError, 5000)
    }

    function test_registerMargins_data() {
        return [
            { tag: "359 narrow", width: 359, margin: 16 },
            { tag: "360", width: 360, margin: 24 },
            { tag: "1280 capped at 430", width: 1280, margin: 24 },
        ]
    }

    function test_registerMargins(data) {
        const screen = createTemporaryObject(registerComponent, testCase, { width: data.width })
        verify(screen)
        compare(screen.sideMargin, data.margin)
        const form = findChild(screen, "form")
        compare(form.width, Math.min(data.width - 2 * data.margin, 430))
        compare(form.x, (data.width - form.width) / 2)
        verify(form.x >= data.margin)
    }

    StackView { id: pages; width: 400; height: 800; focus: true }

    // Opened as a page (as the sign-in screen opens it), the form starts in the login field;
    // the name stops at 32 characters and counts them.
    function test_registerFocusAndNameCounter() {
        pages.forceActiveFocus()
        const screen = pages.push(registerComponent, {}, StackView.Immediate)
        verify(screen)
        const login = findChild(screen, "loginField")
        tryVerify(() => login.activeFocus, 1000, "the login field has no focus")
        keyClick(Qt.Key_A)
        compare(screen.controller.login, "a")

        const name = findChild(screen, "nameField")
        const counter = findChild(screen, "nameCounter")
        compare(counter.text, "0/32")
        name.forceActiveFocus()
        for (let i = 0; i < 33; ++i)
            keyClick(Qt.Key_B)
        compare(name.text, "b".repeat(32))
        compare(counter.text, "32/32")
        compare(screen.controller.name, "b".repeat(32))
        pages.clear(StackView.Immediate)
    }

    function test_profileFieldsStopAt32() {
        const screen = createTemporaryObject(profileComponent, testCase)
        verify(screen)
        const field = findChild(screen, "nicknameField")
        const counter = findChild(screen, "nicknameCounter")
        compare(counter.text, "0/32")
        field.forceActiveFocus()
        for (let i = 0; i < 33; ++i)
            keyClick(Qt.Key_A)
        compare(field.text, "a".repeat(32))
        compare(counter.text, "32/32")
        compare(screen.controller.nickname, "a".repeat(32))
        compare(field.Accessible.name, "Имя пользователя")

        const login = findChild(screen, "loginField")
        login.forceActiveFocus()
        keyClick(Qt.Key_B)
        compare(findChild(screen, "loginCounter").text, "1/32")
        compare(screen.controller.login, "b")
    }

    function test_passwordEyeButtons() {
        const screen = createTemporaryObject(passwordComponent, testCase)
        verify(screen)
        const fields = ["currentField", "newField", "confirmField"].map(n => findChild(screen, n))
        for (const f of fields)
            compare(f.echoMode, TextInput.Password)
        const eye = findChild(fields[1], "eyeButton")
        verify(eye)
        // A crossed eye while hidden, an open one while shown.
        compare(eye.iconName, "eye-off")
        mouseClick(eye)
        compare(fields[1].echoMode, TextInput.Normal)
        compare(eye.iconName, "eye")
        compare(fields[0].echoMode, TextInput.Password)
        compare(fields[2].echoMode, TextInput.Password)
    }
}
