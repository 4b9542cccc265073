import QtQuick
import Zelto

// The used/limit counter under a limited field.
Text {
    width: parent ? parent.width : implicitWidth
    topPadding: 6
    bottomPadding: 4
    rightPadding: 4
    horizontalAlignment: Text.AlignRight
    color: AppTheme.mutedText
    font: AppTheme.bodySmall
}
