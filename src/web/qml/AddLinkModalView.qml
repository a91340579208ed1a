// The Add Link sheet (AddLinkModalView): a field for a web address and the Cancel and Add
// buttons. Every rule lives in the model; the sheet shows and forwards.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kovi.Web

Popup {
    id: sheet
    required property AddLinkModel model

    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay
    width: 360
    padding: 24

    // The model's flag drives the popup (a binding on visible would be
    // broken the first time the popup closes itself).
    Connections {
        target: sheet.model
        function onIsPresentedChanged() {
            if (sheet.model.isPresented)
                sheet.open()
            else
                sheet.close()
        }
    }
    Component.onCompleted: if (model.isPresented) open()

    onOpened: Qt.callLater(() => field.forceActiveFocus())
    // Escape closes the popup itself; the model hears of it as a cancel.
    onClosed: if (model.isPresented) model.cancel()

    contentItem: ColumnLayout {
        spacing: 18

        Label {
            objectName: "title"
            text: qsTr("Add Link")
            font.pixelSize: 20
            font.weight: Font.DemiBold
        }

        TextField {
            id: field
            objectName: "urlField"
            Layout.fillWidth: true
            placeholderText: "https://…"
            text: sheet.model.urlString
            onTextEdited: sheet.model.urlString = text
            onAccepted: sheet.model.add()
        }

        Label {
            objectName: "problem"
            Layout.fillWidth: true
            visible: text.length > 0
            text: sheet.model.problem
            wrapMode: Text.Wrap
            color: palette.placeholderText
        }

        RowLayout {
            spacing: 10
            Layout.fillWidth: true

            Item { Layout.fillWidth: true }

            Button {
                objectName: "cancelButton"
                text: qsTr("Cancel")
                onClicked: sheet.model.cancel()
            }
            Button {
                objectName: "addButton"
                text: qsTr("Add")
                highlighted: true
                enabled: sheet.model.canAdd
                onClicked: sheet.model.add()
            }
        }
    }
}
