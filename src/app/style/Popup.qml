import QtQuick
import QtQuick.Templates as T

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
        border.color: control.palette.window.hslLightness < 0.5 ? Qt.rgba(1, 1, 1, 0.14) : Qt.rgba(0, 0, 0, 0.12)
    }
    T.Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.25)
        Behavior on opacity { NumberAnimation { duration: 150 } }
    }
    T.Overlay.modeless: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.1)
        Behavior on opacity { NumberAnimation { duration: 150 } }
    }
}
