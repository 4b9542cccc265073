import QtQuick
import Zelto

// The caption above a field of the profile pages.
Text {
    width: parent ? parent.width : implicitWidth
    bottomPadding: 8
    leftPadding: 4
    color: AppTheme.secondaryText
    font: AppTheme.labelLarge
    Accessible.ignored: true
}
