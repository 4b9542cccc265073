import QtQuick
import Zelto

// The text field of the profile and password pages: a dark panel fill, no border at rest, a
// soft accent border while focused, muted hint and icons.
ThemedTextField {
    fill: AppTheme.surface
    restBorderColor: "transparent"
    restBorderWidth: 0
    focusBorderColor: AppTheme.withOpacity(AppTheme.accent, 55)
    focusBorderWidth: 1.3
    leadingIconColor: AppTheme.mutedText
    color: AppTheme.text
    font.pixelSize: 15
    opacity: enabled ? 1 : 0.6
}
