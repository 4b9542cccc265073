import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Zelto

// A diary dialog over a black barrier at 65 %: 18 from the sides and 24 from the top and
// bottom, a glass panel (corners 28, fill at 92 %, white border at 12 %, spacing 20) holding
// the header (a yellow tile with the icon, the title), the grey message, the content and the
// buttons in one row. The whole scrolls when too tall.
Popup {
    id: control

    property string iconName
    property string title
    property string message
    property Item backdrop: null
    default property alias content: contentColumn.data
    property alias buttons: buttonRow.data

    parent: T.Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: parent
    width: parent ? Math.min(parent.width - 36, 460) : 360
    height: Math.min(implicitHeight, parent ? parent.height - 48 : implicitHeight)
    padding: 0
    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.65) }

    background: GlassPanel {
        backdrop: control.backdrop
        blurRadius: 50
        radius: 28
        fill: DiaryColors.alpha(DiaryColors.surface, 92)
        borderColor: DiaryColors.alpha(DiaryColors.white, 12)
        shadowOpacity: 0.3
    }

    contentItem: Flickable {
        id: flick
        implicitHeight: inner.implicitHeight + 40
        contentHeight: inner.implicitHeight + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Accessible.role: Accessible.Dialog
        Accessible.name: control.title

        ColumnLayout {
            id: inner
            x: 20
            y: 20
            width: flick.width - 40
            spacing: 16

            RowLayout {
                spacing: 14
                Layout.fillWidth: true
                Rectangle {
                    Layout.preferredWidth: 44
                    Layout.preferredHeight: 44
                    radius: 14
                    color: DiaryColors.alpha(DiaryColors.accent, 12)
                    Icon { anchors.centerIn: parent; name: control.iconName; size: 22; color: DiaryColors.accent }
                }
                Text {
                    Layout.fillWidth: true
                    text: control.title
                    color: DiaryColors.text
                    font.pixelSize: 20
                    font.weight: Font.Bold
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
            }
            Text {
                Layout.fillWidth: true
                visible: control.message !== ""
                text: control.message
                color: DiaryColors.secondaryText
                font.pixelSize: 14
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            ColumnLayout {
                id: contentColumn
                Layout.fillWidth: true
                spacing: 12
            }
            RowLayout {
                id: buttonRow
                Layout.fillWidth: true
                spacing: 10
            }
        }
    }
}
