import QtQuick
import QtQuick.Controls.Basic
import Zelto

// The composer: a frosted bar with the add button, a field that grows from one to six lines,
// and the send button, enabled only while the trimmed text is not empty. Enter sends and
// Shift+Enter starts a new line. A picture pasted from the clipboard is sent as a file. The
// keyboard focus stays in the field when a button is clicked, so typing goes on there.
Item {
    id: root

    property Item backdrop
    property ChatScreenController controller
    readonly property bool narrow: width < 360
    readonly property bool hasText: controller ? controller.hasText : false
    readonly property real buttonSize: narrow ? 40 : 44

    signal gifRequested()
    signal photoRequested()
    signal cameraRequested()
    signal fileRequested()

    height: bar.height + 8 + 10

    function openAttachments() { attachments().open() }
    // Sends what the field holds (nothing when it is blank) and keeps typing in the field.
    function submit() {
        if (root.controller)
            root.controller.submitComposer()
        area.forceActiveFocus()
    }
    function closeAttachments() { if (addMenuLoader.item) addMenuLoader.item.popup.close() }
    // made the first time it is opened
    function attachments() { addMenuLoader.active = true; return addMenuLoader.item.popup }

    GlassPanel {
        anchors.fill: parent
        anchors.bottomMargin: -30
        backdrop: root.backdrop
        blurRadius: 48
        radius: 0
        fill: AppTheme.withOpacity(AppTheme.surface, 72)
        borderColor: "transparent"
        shadowOpacity: 0.25
        shadowBlur: 24
    }
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        height: 1
        color: AppTheme.withOpacity("white", 8)
    }

    Item {
        id: bar
        x: 10
        y: 8
        width: parent.width - 20
        height: Math.max(root.buttonSize, field.height)

        GlassCircleButton {
            id: addButton
            objectName: "addButton"
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            size: root.buttonSize
            iconName: "add"
            tooltip: "Вложения"
            // a click leaves the focus in the field; Tab still reaches the button
            focusPolicy: Qt.TabFocus
            onClicked: root.attachments().open()
        }

        Rectangle {
            id: field
            anchors.left: addButton.right
            anchors.leftMargin: root.narrow ? 6 : 8
            anchors.right: sendButton.left
            anchors.rightMargin: root.narrow ? 6 : 8
            anchors.bottom: parent.bottom
            height: Math.max(root.buttonSize, Math.min(area.implicitHeight, area.lineHeight * 6 + 22))
            radius: 24
            color: root.hasText ? AppTheme.withOpacity("white", 7.5) : AppTheme.withOpacity("white", 5.5)
            border.color: root.hasText ? AppTheme.withOpacity(AppTheme.accent, 55) : AppTheme.withOpacity("white", 9)
            border.width: root.hasText ? 1.2 : 0.8
            Behavior on color { ColorAnimation { duration: 180; easing.type: Easing.OutCubic } }
            Behavior on border.color { ColorAnimation { duration: 180; easing.type: Easing.OutCubic } }

            // the faint accent glow while there is text
            Rectangle {
                anchors.fill: parent
                anchors.margins: -3
                radius: parent.radius + 3
                color: "transparent"
                border.width: 3
                border.color: AppTheme.withOpacity(AppTheme.accent, 10)
                opacity: root.hasText ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }
            }

            Flickable {
                id: scroller
                anchors.fill: parent
                contentWidth: width
                contentHeight: area.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                interactive: contentHeight > height
                ScrollBar.vertical: ThemedScrollBar {}

                TextArea.flickable: TextArea {
                    id: area
                    objectName: "composerField"
                    readonly property real lineHeight: fontMetrics.height
                    text: root.controller ? root.controller.composerText : ""
                    onTextChanged: if (root.controller && root.controller.composerText !== text) root.controller.composerText = text
                    wrapMode: TextEdit.Wrap
                    placeholderText: "Написать сообщение..."
                    placeholderTextColor: AppTheme.mutedText
                    color: AppTheme.text
                    selectionColor: AppTheme.withOpacity(AppTheme.accent, 40)
                    selectedTextColor: AppTheme.text
                    font.pixelSize: root.narrow ? 14 : 15
                    leftPadding: root.narrow ? 14 : 16
                    rightPadding: root.narrow ? 14 : 16
                    topPadding: 11
                    bottomPadding: 11
                    selectByMouse: true
                    background: null
                    focus: true
                    Accessible.name: "Сообщение"
                    FontMetrics { id: fontMetrics; font: area.font }

                    Keys.onPressed: (event) => {
                        if (event.matches(StandardKey.Paste) && root.controller.pasteImage()) {
                            event.accepted = true
                            return
                        }
                        // Enter sends; Shift+Enter falls through and starts a new line. While an
                        // input method is composing, Enter is its own.
                        const isEnter = event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                        const mods = event.modifiers & ~Qt.KeypadModifier
                        if (isEnter && mods === Qt.NoModifier && area.preeditText === "") {
                            event.accepted = true
                            root.submit()
                        }
                    }
                }
            }
        }

        GlassCircleButton {
            id: sendButton
            objectName: "sendButton"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            size: root.buttonSize
            iconName: "arrow-up"
            tooltip: "Отправить"
            isPrimary: true
            enabled: root.hasText
            scale: root.hasText ? 1.0 : 0.88
            Behavior on scale { NumberAnimation { duration: 180; easing.type: Easing.OutBack; easing.overshoot: 1.2 } }
            focusPolicy: Qt.TabFocus
            onClicked: root.submit()
        }
    }

    Loader {
        id: addMenuLoader
        anchors.fill: parent
        active: false
        sourceComponent: Item {
            readonly property alias popup: addMenu
            AttachmentMenu {
                id: addMenu
                backdrop: root.backdrop
                // typing goes on in the field once the menu is gone
                onClosed: area.forceActiveFocus()
                onGif: root.gifRequested()
                onPhoto: root.photoRequested()
                onCamera: root.cameraRequested()
                onFile: root.fileRequested()
            }
        }
    }
}
