import QtQuick
import Kovi.Window
import QtQuick.Controls

// A confirmation dialog: title, message and a column of buttons
// ({text, role: "plain" | "destructive" | "cancel", answer}).
Popup {
    id: dialog
    property string title
    property string message
    property var buttons: []
    signal answered(string answer)
    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    width: 300
    padding: 20
    closePolicy: Popup.CloseOnEscape
    // Answered after the close is done: a dialog closed because its question
    // went away (its visible binding) is not answered while that binding runs.
    onClosed: if (!chosen) Qt.callLater(dialog.answered, "cancel")
    property bool chosen: false
    onOpened: chosen = false
    background: Rectangle { radius: 14; color: Theme.card; border.width: 1; border.color: Theme.separator }
    contentItem: Column {
        width: dialog.availableWidth
        spacing: 10
        Text { width: parent.width; text: dialog.title; font.pixelSize: 14; font.weight: Font.DemiBold; color: Theme.primary; wrapMode: Text.WordWrap; horizontalAlignment: Text.AlignHCenter }
        Text { visible: text !== ""; width: parent.width; text: dialog.message; font.pixelSize: 12; color: Theme.secondary; wrapMode: Text.WordWrap; horizontalAlignment: Text.AlignHCenter }
        Item { width: 1; height: 4 }
        Repeater {
            model: dialog.buttons
            delegate: Button {
                required property var modelData
                width: parent.width
                text: modelData.text
                // The button's face and words from the theme alike, in either appearance.
                palette.button: Theme.control
                palette.buttonText: modelData.role === "destructive" ? Theme.danger : Theme.primary
                onClicked: { dialog.chosen = true; dialog.close(); dialog.answered(modelData.answer) }
            }
        }
    }
}
