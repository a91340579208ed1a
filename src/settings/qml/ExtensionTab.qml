import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kovi.Window as KoviWindow

// Extension: what the browser extension does, getting it for the browsers
// installed here, and the pairing with its reset.
SettingsForm {
    id: tab
    property var settings
    property bool shown: false
    readonly property var model: settings ? settings.extension : null
    onShownChanged: if (shown) model.refresh()

    FormSection {
        header: "What it does"
        Repeater {
            model: tab.model.features
            delegate: FeatureRow {
                required property var modelData
                title: modelData.title
                detail: modelData.detail
                symbol: modelData.symbol
            }
        }
    }

    FormSection {
        header: "Install"
        Flow {
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: tab.model.browsers
                delegate: Button {
                    required property var modelData
                    required property int index
                    enabled: tab.model.storePageConfigured
                    onClicked: tab.model.getExtension(index)
                    contentItem: RowLayout {
                        spacing: 6
                        Symbol { name: "globe"; color: parent.parent.enabled ? palette.buttonText : palette.placeholderText }
                        Label { text: "Get for " + modelData.name }
                    }
                }
            }
        }
        Caption {
            visible: tab.model.installCaption.length > 0
            text: tab.model.installCaption
        }
    }

    FormSection {
        header: "Pairing"
        footer: "Kovi must be running while you capture. The extension connects with a private key made just for this computer, approved once per browser right from the extension."
        FormRow {
            title: "Paired browser"
            value: tab.model.pairedBrowserText
        }
        Caption {
            objectName: "serverProblem"
            visible: tab.model.serverProblem.length > 0
            text: tab.model.serverProblem
            error: true
        }
        Button {
            visible: tab.model.showsResetPairing
            text: "Reset Pairing…"
            palette.buttonText: KoviWindow.Theme.danger
            onClicked: resetPairing.open()
        }
    }

    Confirmation {
        id: resetPairing
        parent: Overlay.overlay
        title: "Reset the extension pairing?"
        message: "Every paired browser loses access until you pair it again from the extension."
        actionText: "Reset Pairing"
        onConfirmed: tab.model.resetPairing()
    }
}
