import QtQuick
import Zelto

// The flat top bar of the profile pages: a back arrow and a left-aligned title on the page
// colour.
Rectangle {
    id: root

    property string title
    property bool backEnabled: true
    signal back()

    implicitHeight: 60
    color: AppTheme.page

    IconButton {
        id: backButton
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        iconName: "back"
        label: "Назад"
        enabled: root.backEnabled
        onClicked: root.back()
    }
    Text {
        anchors.left: backButton.right
        anchors.leftMargin: 8
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        text: root.title
        color: AppTheme.text
        font: AppTheme.appBarTitle
        // A long title on a narrow window gives up a little size before it is cut.
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 17
        elide: Text.ElideRight
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
}
