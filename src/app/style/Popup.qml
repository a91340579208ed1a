import QtQuick
import QtQuick.Templates as T
import Kovi.Window as KoviWindow

// Kovi's sheets: a rounded card (white, or dark grey in the dark appearance) with a hairline, over the window
// dimmed the same way for every modal sheet. Sheets that draw their own card
// keep it; the dim is the same for all.
T.Popup {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    padding: 12
    // A sheet made in one appearance keeps the palette it was made with when
    // the appearance changes; these are the roles of the application's
    // palette (Appearance::controlsPalette), bound to the theme, so that it
    // follows.
    palette.window: KoviWindow.Theme.background
    palette.windowText: KoviWindow.Theme.primary
    palette.base: KoviWindow.Theme.card
    palette.alternateBase: KoviWindow.Theme.sidebar
    palette.text: KoviWindow.Theme.primary
    palette.placeholderText: KoviWindow.Theme.secondary
    palette.button: KoviWindow.Theme.dark ? KoviWindow.Theme.control : KoviWindow.Theme.background
    palette.buttonText: KoviWindow.Theme.primary
    palette.highlight: KoviWindow.Theme.accent
    palette.highlightedText: KoviWindow.Theme.onAccent
    palette.link: KoviWindow.Theme.accentText
    palette.midlight: KoviWindow.Theme.separator
    palette.mid: KoviWindow.Theme.tertiary
    palette.dark: KoviWindow.Theme.secondary
    palette.toolTipBase: KoviWindow.Theme.sheet
    palette.toolTipText: KoviWindow.Theme.primary
    palette.disabled.windowText: KoviWindow.Theme.tertiary
    palette.disabled.text: KoviWindow.Theme.tertiary
    palette.disabled.buttonText: KoviWindow.Theme.tertiary

    background: Rectangle {
        radius: 14
        color: control.palette.base
        border.width: 1
        border.color: KoviWindow.Theme.fillStrong
    }
    T.Overlay.modal: Rectangle {
        color: KoviWindow.Theme.modalDim
        Behavior on opacity { NumberAnimation { duration: 150 } }
    }
    T.Overlay.modeless: Rectangle {
        color: KoviWindow.Theme.modelessDim
        Behavior on opacity { NumberAnimation { duration: 150 } }
    }
}
