import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// General: tray icon and taskbar, updates and What's New, feedback and the
// legal pages.
SettingsForm {
    id: tab
    property var settings
    readonly property var model: settings ? settings.general : null

    FormSection {
        header: "Menu Bar & Dock"
        footer: "Closing the window leaves Kovi in the tray and takes it out of the taskbar, still watching for captures. Keep it in the Dock if you would rather it stayed. The capture shortcuts live in Capture."
        CheckBox {
            text: "Show menu bar icon"
            checked: tab.model.menuBarIconEnabled
            onToggled: tab.model.menuBarIconEnabled = checked
        }
        CheckBox {
            text: "Keep in the Dock"
            enabled: tab.model.keepInDockEnabled
            checked: tab.model.keepInDock
            onToggled: tab.model.keepInDock = checked
        }
    }

    FormSection {
        header: "Software Update"
        footer: tab.model.updaterConfigured ? "" : "Updates come with your system's packages."
        FormRow {
            visible: tab.model.version.length > 0
            title: "Version"
            value: tab.model.version
        }
        RowLayout {
            Button {
                text: "Check for Updates…"
                visible: tab.model.updaterConfigured
                onClicked: tab.model.checkForUpdates()
            }
            Button {
                text: "What's New…"
                onClicked: tab.model.showWhatsNew()
            }
        }
    }

    FormSection {
        header: "About"
        footer: tab.model.aboutFooter
        Repeater {
            model: [
                { title: "Send Feedback…", symbol: "envelope", action: () => tab.model.sendFeedback() },
                { title: "Privacy Policy", symbol: "hand.raised", action: () => tab.model.openPrivacyPolicy() },
                { title: "Terms of Use", symbol: "doc.text", action: () => tab.model.openTermsOfUse() }
            ]
            delegate: Button {
                required property var modelData
                flat: true
                onClicked: modelData.action()
                contentItem: RowLayout {
                    spacing: 8
                    Symbol { name: modelData.symbol; color: palette.highlight }
                    Label { text: modelData.title; color: palette.highlight }
                }
            }
        }
    }
}
