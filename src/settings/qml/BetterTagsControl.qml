import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kovi.Window as KoviWindow

// The visual model's state with the one action that fits it: download,
// follow and cancel a download, retry after a failure, or show it installed.
// context 0: settings look, 1: onboarding look.
ColumnLayout {
    id: control
    property var model: null
    property int context: 0
    readonly property int status: model ? model.status : 0 // 0 notInstalled, 1 downloading, 2 installed, 3 failed
    readonly property bool onboarding: context === 1
    spacing: 6

    // While the runtime is missing, say so instead of offering a download.
    Label {
        visible: control.model && !control.model.runtimeAvailable && control.status !== 2
        text: control.model ? control.model.runtimeMissingText : ""
        color: palette.placeholderText
        font.pixelSize: 12
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }

    ColumnLayout {
        visible: control.status === 1
        spacing: 6
        Layout.fillWidth: true
        Label { text: control.model ? (control.model.progress, control.model.downloadingLabel()) : ""; objectName: "downloadingLabel" }
        ProgressBar { from: 0; to: 1; value: control.model ? control.model.progress : 0; Layout.fillWidth: true }
        Label {
            text: control.model ? (control.model.received, control.model.byteCountsText()) : ""
            color: palette.placeholderText
            font.pixelSize: 11
        }
        Button { text: "Cancel"; onClicked: control.model.cancelDownload() }
    }

    ColumnLayout {
        visible: control.status === 3 && control.model && control.model.runtimeAvailable
        spacing: 4
        Layout.fillWidth: true
        Label {
            text: "Download failed: " + (control.model ? control.model.failureMessage : "")
            color: KoviWindow.Theme.danger
            font.pixelSize: 11
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Button {
            text: control.model ? control.model.retryButtonText(control.context) : ""
            highlighted: control.onboarding
            Layout.fillWidth: control.onboarding
            onClicked: control.model.startDownload()
        }
    }

    RowLayout {
        visible: control.status === 2
        spacing: 6
        Symbol { name: "checkmark.seal.fill"; color: KoviWindow.Theme.success }
        Label { text: "Installed"; color: KoviWindow.Theme.success }
    }

    ColumnLayout {
        visible: control.status === 0 && control.model && control.model.runtimeAvailable
        spacing: 4
        Layout.fillWidth: true
        Button {
            highlighted: control.onboarding
            Layout.fillWidth: control.onboarding
            onClicked: control.model.startDownload()
            contentItem: RowLayout {
                spacing: 6
                Symbol { name: "arrow.down.circle"; color: palette.buttonText }
                Label {
                    text: control.model ? control.model.downloadButtonText(control.context) : ""
                    color: palette.buttonText
                    Layout.fillWidth: true
                }
            }
        }
        Label {
            visible: control.model && control.model.upgradesPreviousModel
            text: "Upgrades the previously downloaded model, which keeps working until then and is removed automatically afterwards."
            color: palette.placeholderText
            font.pixelSize: 11
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
}
