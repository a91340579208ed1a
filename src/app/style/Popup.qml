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
