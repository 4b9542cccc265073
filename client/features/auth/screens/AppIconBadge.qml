import QtQuick
import Zelto

// The application icon clipped to a circle in a square frame, with an optional accent glow
// behind it.
Item {
    id: root

    property real size: 82
    property bool glow: false

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.Graphic
    Accessible.name: "Zelto"

    GlowSpot {
        visible: root.glow
        diameter: root.size * 2.2
        anchors.centerIn: parent
        color: AppTheme.withOpacity(AppTheme.accent, 30)
    }
    Image {
        id: icon
        anchors.fill: parent
        source: "qrc:/qt/qml/Zelto/assets/images/icon-512.png"
        sourceSize: Qt.size(root.size * 2, root.size * 2)
        fillMode: Image.PreserveAspectCrop
        smooth: true
        mipmap: true
        visible: false
    }
    RoundedPicture {
        anchors.fill: parent
        source: icon
        radius: width / 2
    }
}
