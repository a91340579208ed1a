import QtQuick
import QtQuick.Controls

// The What's New sheet over a window, open while its sheet model is open.
Popup {
    SystemPalette { id: systemColours }
    id: popup
    required property var sheet
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(540, (parent ? parent.width : 540) - 20)
    height: Math.min(640, (parent ? parent.height : 640) - 40)
    padding: 0
    closePolicy: Popup.NoAutoClose
    visible: sheet.open
    background: Rectangle { radius: 14; color: systemColours.base; border.color: systemColours.midlight }

    WhatsNewView {
        anchors.fill: parent
        sheet: popup.sheet
        Shortcut {
            sequences: ["Return", "Enter"]
            enabled: popup.visible
            onActivated: popup.sheet.close()
        }
    }
}
