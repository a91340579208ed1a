import QtQuick
import QtQuick.Controls

// Files the shown clip into collections: tick existing ones, or type a name
// for a new one. The typed name stays while the same clip is shown.
Popup {
    id: sheet
    required property var detail
    property var available: []
    property var ticked: ({})
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 380
    modal: true
    padding: 20
    closePolicy: Popup.CloseOnEscape
    background: Rectangle { radius: 14; color: "#fbfbfc"; border.color: Qt.rgba(0, 0, 0, 0.1) }
    onAboutToShow: { available = detail.availableCollections(); ticked = ({}) }
    Connections { target: sheet.detail; function onUriChanged() { nameField.text = "" } }

    function save() {
        for (const uri in ticked)
            if (ticked[uri]) detail.addToCollection(uri, "")
        if (nameField.text.trim() !== "") detail.addToCollection("", nameField.text)
        nameField.text = ""
        close()
    }

    contentItem: Column {
        spacing: 12
        Text { text: "Add to Collection"; font.pixelSize: 17; font.weight: Font.DemiBold }
        TextField { id: nameField; width: parent.width; placeholderText: "New collection name"; onAccepted: sheet.save() }
        ListView {
            width: parent.width
            height: Math.min(contentHeight, 220)
            clip: true
            model: sheet.available
            delegate: CheckDelegate {
                required property var modelData
                width: ListView.view.width
                text: modelData.title
                onToggled: { const t = sheet.ticked; t[modelData.uri] = checked; sheet.ticked = t }
            }
        }
        Row {
            anchors.right: parent.right
            spacing: 10
            Button { text: "Cancel"; onClicked: sheet.close() }
            Button { text: "Add"; highlighted: true; onClicked: sheet.save() }
        }
    }
}
