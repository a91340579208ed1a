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
    }

    FormSection {
        header: "Global Shortcuts"
        footer: "Quick capture from anywhere: screenshots, clipboard saves and instant notes. The shortcuts work in any app while Kovi is running."
        FormRow {
            title: "Capture Area"
            ShortcutRecorderButton { recorder: tab.model.captureAreaRecorder }
        }
        FormRow {
            title: "Save Clipboard"
            ShortcutRecorderButton { recorder: tab.model.saveClipboardRecorder }
        }
        Caption {
            visible: tab.model.shortcutProblem.length > 0
            text: tab.model.shortcutProblem
            warning: true
        }
    }

    FormSection {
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
