import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Capture: every way a clip comes in, the two global shortcuts and the way
// to the browser extension.
SettingsForm {
    id: tab
    property var settings
    readonly property var model: settings ? settings.capture : null

    FormSection {
        header: "On this computer"
        Repeater {
            model: tab.model.features
            delegate: FeatureRow {
                required property var modelData
                title: modelData.title
                detail: modelData.detail
                symbol: modelData.symbol
            }
        }
        Caption {
            objectName: "captureModesNote"
            visible: text.length > 0
            text: tab.model.captureModesNote
        }
    }

    FormSection {
        header: "Global Shortcuts"
        footer: tab.model.desktopBindingNeeded
                ? "Bind the commands below as custom shortcuts in your desktop's keyboard settings; they reach the running Kovi."
                : "Capture an area or save the clipboard from any app while Kovi is running."
        FormRow {
            title: "Capture Area"
            ShortcutRecorderButton { recorder: tab.model.captureAreaRecorder }
        }
        FormRow {
            title: "Save Clipboard"
            ShortcutRecorderButton { recorder: tab.model.saveClipboardRecorder }
        }
        Caption {
            objectName: "shortcutProblem"
            visible: tab.model.shortcutProblem.length > 0
            text: tab.model.shortcutProblem
            warning: true
        }
    }

    // Where Kovi cannot register shortcuts itself: the exact commands to bind.
    FormSection {
        objectName: "desktopShortcuts"
        visible: tab.model.desktopBindingNeeded
        header: "Shortcuts in Your Desktop's Settings"
        Repeater {
            model: tab.model.commandShortcuts
            delegate: FormRow {
                required property var modelData
                title: modelData.title
                TextField {
                    width: 280
                    readOnly: true
                    selectByMouse: true
                    text: modelData.command
                }
                Label {
                    width: 110
                    text: modelData.shortcut
                    opacity: 0.6
                }
            }
        }
        RowLayout {
            visible: tab.model.canAddToGnome
            Layout.fillWidth: true
            Button {
                objectName: "addToGnomeButton"
                text: "Add to GNOME Shortcuts"
                onClicked: tab.model.addToGnomeShortcuts()
            }
            Label {
                Layout.fillWidth: true
                text: tab.model.gnomeStatus
                wrapMode: Text.WordWrap
            }
        }
    }

    // The way to the browser extension, in a build that offers it.
    FormSection {
        visible: !!tab.settings && !!tab.settings.extension && tab.settings.extension.storePageConfigured
        FeatureRow {
            title: tab.model.browserFeature.title
            detail: tab.model.browserFeature.detail
            symbol: tab.model.browserFeature.symbol
        }
        Button {
            text: "Set Up the Extension"
            onClicked: tab.model.setUpExtension()
        }
    }
}
