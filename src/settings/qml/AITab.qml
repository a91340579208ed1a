import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Dialogs
import Kovi.Window as KoviWindow

// AI: the tagging model, the battery hold, regenerating every card, the
// model of search by meaning, and access of AI clients with one-click set-up.
SettingsForm {
    id: tab
    property var settings
    property bool shown: false
    readonly property var model: settings ? settings.ai : null
    onShownChanged: if (shown) model.refresh()

    Connections {
        target: tab.model
        function onModelSetupRequested() { setupSheet.open() }
    }
    AIModelSetupSheet {
        id: setupSheet
        parent: Overlay.overlay
        model: tab.model ? tab.model.modelSetup : null
    }

    FormSection {
        header: "Kovi AI"
        footer: tab.model.modelFooter
        FormRow {
            title: "Tagging model"
            value: tab.model.taggingModelLabel
        }
        Caption {
            visible: text.length > 0
            text: tab.model.taggingModelReason
        }
        Button {
            text: "Choose AI Model…"
            enabled: tab.model.modelSetupAvailable
            onClicked: tab.model.chooseModel()
        }
        CheckBox {
            text: "Pause tagging on battery"
            checked: tab.model.pauseTaggingOnBattery
            onToggled: tab.model.pauseTaggingOnBattery = checked
        }
        Caption { text: "New items wait until this computer is back on power. The progress pill can pause or skip the queue anytime." }
        Button {
            enabled: tab.model.regenerationAvailable && !tab.model.isRegenerating
            onClicked: regenerateConfirm.open()
            contentItem: RowLayout {
                spacing: 6
                Symbol { name: "sparkles"; color: parent.parent.enabled ? palette.link : palette.placeholderText }
                Label { text: "Regenerate all cards" }
            }
        }
        Caption {
            text: tab.model.regenerationAvailable
                  ? "Re-runs OCR, tagging, colours and similarity for every card, in the background."
                  : "Regenerating cards arrives with on-device analysis."
        }
        Caption {
            visible: tab.model.regenStatus.length > 0
            text: tab.model.regenStatus
        }
    }

    FormSection {
        id: meaningSection
        readonly property var meaning: tab.model.searchByMeaning
        visible: meaning !== null
        header: "Search by Meaning"
        footer: meaning ? meaning.detailText : ""
        FormRow {
            title: meaningSection.meaning ? meaningSection.meaning.title : ""
            value: meaningSection.meaning ? meaningSection.meaning.statusText : ""
            Button {
                visible: meaningSection.meaning !== null && meaningSection.meaning.canRetry
                text: "Try Again"
                onClicked: meaningSection.meaning.retry()
            }
        }
        ProgressBar {
            visible: meaningSection.meaning !== null && meaningSection.meaning.showsProgress
            from: 0
            to: 1
            value: meaningSection.meaning ? meaningSection.meaning.progress : 0
            Layout.fillWidth: true
        }
        CheckBox {
            text: "Download on metered networks"
            checked: meaningSection.meaning !== null && meaningSection.meaning.downloadsOnExpensiveNetwork
            onToggled: meaningSection.meaning.downloadsOnExpensiveNetwork = checked
        }
    }

    FormSection {
        header: "Connect Other AI Apps"
        footer: "AI apps on this computer (Claude Code, Codex, Cursor and other MCP clients) can search your library, view saved items, and save links, notes and tags for you. Kovi must be running. The connection is local, but a connected AI app may send your content to its own provider. Check that app\u2019s privacy settings before enabling access."
        CheckBox {
            text: "Allow AI apps to access your library"
            checked: tab.model.mcpEnabled
            onToggled: tab.model.mcpEnabled = checked
        }
    }

    FormSection {
        visible: tab.model.mcpEnabled
        header: "Set up a client"
        footer: tab.model.clientAccessAvailable
                ? "Each option carries this install's private access token, so setup is one click. No typing needed."
                : "Client set-up arrives with the capture server."
        FormRow {
            title: "Claude Code"
            Button { text: "Copy Setup Command"; enabled: tab.model.clientAccessAvailable; onClicked: tab.model.copySetupCommand() }
        }
        FormRow {
            title: "Codex"
            Button { text: "Copy TOML Snippet"; enabled: tab.model.clientAccessAvailable; onClicked: tab.model.copyTomlSnippet() }
        }
        FormRow {
            title: "Apps that install MCP bundles"
            Button { text: "Save Bundle File…"; enabled: tab.model.clientAccessAvailable; onClicked: tab.model.installClientExtension() }
        }
        FormRow {
            title: "Apps that start a local bridge"
            Button { text: "Copy Bridge Settings"; enabled: tab.model.clientAccessAvailable; onClicked: tab.model.copyStdioSnippet() }
        }
        FormRow {
            title: "Apps that connect over HTTP"
            Button { text: "Copy JSON Snippet"; enabled: tab.model.clientAccessAvailable; onClicked: tab.model.copyJsonSnippet() }
        }
    }

    FormSection {
        visible: tab.model.mcpEnabled
        header: "Access"
        FormRow {
            title: "Last AI access"
            value: tab.model.lastAccessText
        }
        Button {
            text: "Reset Access Token…"
            enabled: tab.model.clientAccessAvailable
            palette.buttonText: KoviWindow.Theme.danger
            onClicked: resetConfirm.open()
        }
    }

    FormSection {
        visible: tab.model.status.length > 0
        Caption { text: tab.model.status }
    }

    Confirmation {
        id: regenerateConfirm
        parent: Overlay.overlay
        title: "Regenerate all cards?"
        message: tab.model.regenerateMessage
        actionText: "Regenerate"
        destructive: false
        onConfirmed: tab.model.regenerateAllCards()
    }
    Confirmation {
        id: resetConfirm
        parent: Overlay.overlay
        title: "Reset the access token?"
        message: "Every AI app you set up so far will lose access until you set it up again."
        actionText: "Reset Token"
        onConfirmed: tab.model.resetAccessToken()
    }
    FileDialog {
        id: saveBundle
        title: "Save Bundle File"
        fileMode: FileDialog.SaveFile
        acceptLabel: "Save"
        onAccepted: tab.model.saveBundle(selectedFile.toString())
        onRejected: tab.model.saveBundle("")
    }
    Connections {
        target: tab.model
        function onSaveBundleRequested(fileName, folder) {
            saveBundle.currentFolder = folder
            saveBundle.selectedFile = folder + "/" + encodeURIComponent(fileName)
            saveBundle.open()
        }
    }
}
