import QtQuick
import QtQuick.Window
import QtQuick.Controls
import QtQuick.Layouts
import Kovi.Window as KoviWindow

// A question before a destructive action: a visible title, a message, the
// action's button and "Cancel" (also Escape and closing the dialog).
Dialog {
    SystemPalette { id: systemColours }
    id: dialog
    property string message
    property string actionText
    property bool destructive: true
    signal confirmed()
    signal canceled()

    modal: true
    focus: true
    // The settings window grows to show the whole sheet.
    onAboutToHide: { const w = contentItem.Window.window; if (w && w.fitSheet) w.fitSheet(null) }
    anchors.centerIn: Overlay.overlay
    width: Math.min(380, parent ? parent.width - 40 : 380)
    closePolicy: Popup.CloseOnEscape
    property bool answered: false
    onAboutToShow: {
        answered = false
        const w = contentItem.Window.window
        if (w && w.fitSheet)
            w.fitSheet(this)
    }
    onClosed: if (!answered) canceled()

    contentItem: Label {
        text: dialog.message
        wrapMode: Text.Wrap
    }
    footer: DialogButtonBox {
        Button {
            text: "Cancel"
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            text: dialog.actionText
            palette.buttonText: dialog.destructive ? KoviWindow.Theme.danger : systemColours.text
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
        onAccepted: { dialog.answered = true; dialog.close(); dialog.confirmed() }
        onRejected: dialog.close()
    }
}
