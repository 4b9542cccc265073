pragma Singleton
import QtQuick

// The messenger's single dark look: palette, text scale and component settings. Screens paint
// their own panels from this palette; controls in common/ read their settings from here.
QtObject {
    // palette
    readonly property color accent: "#FFFFD000"
    readonly property color inkOnAccent: "#FF000000"
    readonly property color page: "#FF0D0B05"
    readonly property color legacyBackground: "#FF121212"
    readonly property color inkOnLegacyBackground: "#FFFFFFFF"
    readonly property color surface: "#FF151515"
    readonly property color raised: "#FF202020"
    readonly property color switchTrackOff: "#FF292929"
    readonly property color text: "#FFF7F7F7"
    readonly property color secondaryText: "#FFAAAAAA"
    readonly property color mutedText: "#FF6F6F6F"
    readonly property color error: "#FFFF4D5A"
    readonly property color inkOnError: "#FFFFFFFF"
    readonly property color success: "#FF4ADE80"
    readonly property color accentLine: "#26FFD000"
    readonly property color whiteLine: "#33FFFFFF"
    readonly property color glass: "#0EFFFFFF"
    readonly property color cardBorder: "#1FFFFFFF"

    // A colour with its alpha replaced by `percent` % of 255, rounded to the nearest integer.
    // `c` may be a colour or anything a colour property accepts ("white", "#RRGGBB"): a text has
    // no channels of its own, so it is turned into a colour first (tinting with a fully
    // transparent colour returns the base colour unchanged).
    function withOpacity(c, percent) {
        const base = Qt.tint(c, "transparent")
        return Qt.rgba(base.r, base.g, base.b, Math.round(percent * 255 / 100) / 255)
    }

    // text scale
    readonly property font displayLarge: Qt.font({ pixelSize: 34, weight: 800, letterSpacing: -1.0 })
    readonly property font displayMedium: Qt.font({ pixelSize: 30, weight: 800, letterSpacing: -0.8 })
    readonly property font displaySmall: Qt.font({ pixelSize: 26, weight: 700, letterSpacing: -0.5 })
    readonly property font headlineLarge: Qt.font({ pixelSize: 24, weight: 700, letterSpacing: -0.4 })
    readonly property font headlineMedium: Qt.font({ pixelSize: 21, weight: 700, letterSpacing: -0.2 })
    readonly property font headlineSmall: Qt.font({ pixelSize: 18, weight: 700 })
    readonly property font titleLarge: Qt.font({ pixelSize: 18, weight: 700 })
    readonly property font titleMedium: Qt.font({ pixelSize: 16, weight: 600 })
    readonly property font titleSmall: Qt.font({ pixelSize: 14, weight: 600 })
    readonly property font bodyLarge: Qt.font({ pixelSize: 16, weight: 400 })
    readonly property font bodyMedium: Qt.font({ pixelSize: 14, weight: 400 })
    readonly property font bodySmall: Qt.font({ pixelSize: 12, weight: 400 })
    readonly property color bodySmallColor: secondaryText
    readonly property font labelLarge: Qt.font({ pixelSize: 14, weight: 700 })
    readonly property font labelMedium: Qt.font({ pixelSize: 12, weight: 600 })
    readonly property font labelSmall: Qt.font({ pixelSize: 11, weight: 600 })

    // The family that draws emoji in colour; give it to emoji-only texts or rich-text spans.
    readonly property string emojiFamily: "Noto Color Emoji"

    // top bar
    readonly property font appBarTitle: Qt.font({ pixelSize: 20, weight: 700, letterSpacing: -0.3 })
    readonly property int iconSize: 22

    // card
    readonly property int cardRadius: 22

    // filled button
    readonly property int buttonHeight: 50
    readonly property int buttonPadH: 22
    readonly property int buttonPadV: 14
    readonly property int buttonRadius: 16
    readonly property font buttonFont: Qt.font({ pixelSize: 15, weight: 700 })
    // text button
    readonly property int textButtonPadH: 14
    readonly property int textButtonPadV: 10
    readonly property int textButtonRadius: 14
    readonly property font textButtonFont: Qt.font({ pixelSize: 14, weight: 600 })

    // input fields
    readonly property int fieldPadH: 18
    readonly property int fieldPadV: 16
    readonly property int fieldRadius: 17
    readonly property color fieldBorder: "#1FFFFFFF"
    readonly property font fieldLabelFont: Qt.font({ pixelSize: 14 })
    readonly property font fieldFloatingLabelFont: Qt.font({ pixelSize: 12, weight: 600 })
    readonly property font fieldHintFont: Qt.font({ pixelSize: 15 })

    // list rows
    readonly property int listRowRadius: 18

    // dialogs
    readonly property color dialogFill: "#F0151515"
    readonly property int dialogRadius: 26
    readonly property font dialogTitleFont: Qt.font({ pixelSize: 20, weight: 700 })
    readonly property font dialogContentFont: Qt.font({ pixelSize: 14 })

    // bottom sheets
    readonly property color sheetFill: "#F5151515"
    readonly property int sheetRadius: 28
    readonly property color sheetHandle: "#3DFFFFFF"

    // notices
    readonly property color noticeFill: "#FF202020"
    readonly property font noticeFont: Qt.font({ pixelSize: 14, weight: 500 })
    readonly property int noticeRadius: 16
    readonly property int noticeMargin: 16

    // check boxes
    readonly property int checkRadius: 6

    // scroll bars
    readonly property int scrollBarThickness: 4
    readonly property int scrollBarRadius: 10
    readonly property color scrollThumb: "#A6FFD000"
    readonly property color scrollTrack: "#08FFFFFF"
    readonly property int scrollThumbMin: 40

    // glass panels
    readonly property color glassPanelFill: "#DB151515" // surface at 86 %
    readonly property color glassBorder: "#1AFFFFFF"    // white at 10 %

    // theme change animation
    readonly property int themeAnimationMs: 200
}
