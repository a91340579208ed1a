import QtQuick
import QtQuick.Window
import QtQuick.Controls
import QtQuick.Layouts
import Kovi.Window as KoviWindow

// "Choose your AI model": the local model server or the downloadable visual
// model. A download started here goes on after the sheet closes.
Popup {
    id: sheet
    property var model: null
    readonly property int status: model ? model.status : 0 // 0 notInstalled, 1 downloading, 2 installed, 3 failed
    readonly property bool usesAdvancedModel: model ? (status, !model.prefersSystemModel && model.usesAdvancedModel) : false
    objectName: "aiModelSetupSheet"
    modal: true
    focus: true
    // The settings window grows to show the whole sheet.
    onAboutToShow: { const w = contentItem.Window.window; if (w && w.fitSheet) w.fitSheet(this) }
    onAboutToHide: { const w = contentItem.Window.window; if (w && w.fitSheet) w.fitSheet(null) }
    anchors.centerIn: Overlay.overlay
    width: Math.min(570, (parent ? parent.width : 570) - 20)
    height: Math.min(implicitHeight, (parent ? parent.height : 800) - 20)
    padding: 28
    closePolicy: Popup.CloseOnEscape
    onOpened: if (model) model.refreshSystemModel()

    contentItem: ScrollView {
        clip: true
        contentWidth: availableWidth
        ColumnLayout {
            width: parent.width
            spacing: 22

            RowLayout {
                Layout.fillWidth: true
                ColumnLayout {
                    spacing: 8
                    Layout.fillWidth: true
                    Label { text: "Choose your AI model"; font.pixelSize: 24; font.bold: true }
                    Label {
                        text: "Let Kovi describe and tag your saves. Both options run on your computer."
                        color: palette.placeholderText
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
                Button { text: "Done"; Layout.alignment: Qt.AlignTop; onClicked: sheet.close() }
            }

            ModelCard {
                symbol: "desktopcomputer"
                title: "Local Model Server"
                current: !sheet.usesAdvancedModel
                Label {
                    text: "Use the model of your own model server on this computer (Ollama or another OpenAI-compatible server). No extra model download in Kovi."
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                GridLayout {
                    columns: 2
                    columnSpacing: 8
                    rowSpacing: 6
                    Layout.fillWidth: true
                    Label { text: "Address" }
                    TextField {
                        objectName: "systemModelURL"
                        Layout.fillWidth: true
                        text: sheet.model ? sheet.model.systemModelURL : ""
                        onEditingFinished: sheet.model.systemModelURL = text
                    }
                    Label { text: "Model" }
                    TextField {
                        objectName: "systemModelName"
                        Layout.fillWidth: true
                        text: sheet.model ? sheet.model.systemModelName : ""
                        onEditingFinished: sheet.model.systemModelName = text
                    }
                }
                Label {
                    visible: sheet.model && !sheet.model.systemModelAvailable
                    text: "No model server on this computer answers with this model right now. Basic on-device tagging still works."
                    color: palette.placeholderText
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                Button {
                    text: "Use Local Model"
                    onClicked: {
                        sheet.model.setPrefersSystemModel(true)
                        sheet.model.markModelChosen()
                        sheet.close()
                    }
                }
            }

            ModelCard {
                symbol: "sparkles"
                title: "Advanced Kovi Model"
                current: sheet.usesAdvancedModel
                Label {
                    text: "A dedicated visual model for more detailed descriptions and tags."
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                RowLayout {
                    spacing: 6
                    Symbol {
                        name: sheet.status === 2 ? "checkmark.circle" : "arrow.down.circle"
                        color: palette.placeholderText
                    }
                    Label {
                        text: sheet.model ? (sheet.status, sheet.model.sizeLabel()) : ""
                        color: palette.placeholderText
                    }
                }
                BetterTagsControl {
                    visible: sheet.status === 1
                    model: sheet.model
                    context: 0
                    Layout.fillWidth: true
                }
                Label {
                    visible: sheet.status === 1
                    text: "You can close this window while the download finishes."
                    color: palette.placeholderText
                    font.pixelSize: 11
                }
                Label {
                    visible: sheet.status === 3
                    text: "Download failed: " + (sheet.model ? sheet.model.failureMessage : "")
                    color: KoviWindow.Theme.danger
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                Label {
                    visible: sheet.model && !sheet.model.runtimeAvailable
                    text: sheet.model ? sheet.model.runtimeMissingText : ""
                    color: palette.placeholderText
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                Button {
                    visible: sheet.status === 2 && sheet.model.runtimeAvailable
                    text: "Use Advanced Kovi Model"
                    highlighted: true
                    onClicked: {
                        sheet.model.startDownload()
                        sheet.close()
                    }
                }
                Button {
                    visible: (sheet.status === 0 || sheet.status === 3) && sheet.model && sheet.model.runtimeAvailable
                    text: "Download and Use Advanced Model"
                    highlighted: true
                    onClicked: sheet.model.startDownload()
                }
            }

            Label {
                text: "You can change this anytime in Settings \u2192 AI. Existing cards stay as they are; your choice applies to new saves."
                color: palette.placeholderText
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
    }
}
