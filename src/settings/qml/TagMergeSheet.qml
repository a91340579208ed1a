import QtQuick
import QtQuick.Window
import QtQuick.Controls
import QtQuick.Layouts
import Kovi.Window as KoviWindow

// The tag merge sheet: name the surviving tag by typing or picking one.
Popup {
    id: sheet
    property var model: null
    objectName: "tagMergeSheet"
    modal: true
    focus: true
    // The settings window grows to show the whole sheet.
    onAboutToShow: { const w = contentItem.Window.window; if (w && w.fitSheet) w.fitSheet(this) }
    onAboutToHide: { const w = contentItem.Window.window; if (w && w.fitSheet) w.fitSheet(null) }
    anchors.centerIn: Overlay.overlay
    width: Math.min(400, (parent ? parent.width : 400) - 20)
    padding: 20
    closePolicy: Popup.CloseOnEscape
    onOpened: if (model) { model.prepare(); nameField.forceActiveFocus() }

    Connections {
        target: sheet.model
        function onCloseRequested() { sheet.close() }
    }

    contentItem: ColumnLayout {
        spacing: 14
        ColumnLayout {
            spacing: 4
            Label { text: sheet.model ? sheet.model.title : ""; font.bold: true; font.pixelSize: 14 }
            Label {
                text: sheet.model ? sheet.model.sourceSummary : ""
                color: palette.placeholderText
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }
        ColumnLayout {
            spacing: 6
            Layout.fillWidth: true
            Label { text: "Merge into"; font.weight: Font.Medium }
            TextField {
                id: nameField
                objectName: "mergeName"
                Layout.fillWidth: true
                placeholderText: "Tag name"
                text: sheet.model ? sheet.model.name : ""
                onTextEdited: sheet.model.name = text
                Keys.onReturnPressed: if (sheet.model) sheet.model.commit()
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 170
                radius: 8
                color: KoviWindow.Theme.wash
                ListView {
                    anchors.fill: parent
                    anchors.margins: 4
                    clip: true
                    model: sheet.model ? sheet.model.candidates : []
                    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                    delegate: ItemDelegate {
                        required property var modelData
                        width: ListView.view.width
                        implicitHeight: 26
                        padding: 0
                        leftPadding: 8
                        rightPadding: 8
                        onClicked: sheet.model.pick(modelData.title)
                        background: Rectangle {
                            radius: 5
                            color: modelData.highlighted ? Qt.rgba(palette.highlight.r, palette.highlight.g, palette.highlight.b, 0.18) : "transparent"
                        }
                        contentItem: RowLayout {
                            spacing: 6
                            Label { text: modelData.title; elide: Text.ElideRight; Layout.fillWidth: false; Layout.maximumWidth: 220 }
                            Label { visible: modelData.isSource; text: "selected"; font.pixelSize: 11; color: palette.placeholderText }
                            Item { Layout.fillWidth: true }
                            Label { text: modelData.count; color: palette.placeholderText }
                        }
                    }
                }
            }
        }
        Caption { text: sheet.model ? sheet.model.helpText : "" }
        Caption {
            visible: sheet.model ? sheet.model.failure.length > 0 : false
            text: sheet.model ? sheet.model.failure : ""
            error: true
        }
        RowLayout {
            Item { Layout.fillWidth: true }
            Button { text: "Cancel"; onClicked: sheet.close() }
            Button {
                text: "Merge"
                highlighted: true
                enabled: sheet.model ? sheet.model.canMerge : false
                onClicked: sheet.model.commit()
            }
        }
    }
}
