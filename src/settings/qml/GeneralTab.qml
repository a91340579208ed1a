import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kovi.FirstRun

// General: tray icon and taskbar, updates and What's New, feedback and the
// legal pages.
SettingsForm {
    id: tab
    property var settings
    readonly property var model: settings ? settings.general : null

    FormSection {
        header: "Tray & Taskbar"
        footer: "Closing the window never stops Kovi: it keeps receiving what the inbox folder, the capture shortcuts and AI clients save. It waits in the tray when the tray icon is shown, and otherwise runs in the background; opening Kovi again brings the window back, and Quit Kovi (Ctrl+Q) ends it. Keep in the taskbar minimises the window instead of closing it. The capture shortcuts live in Capture."
        CheckBox {
            objectName: "trayIconCheckBox"
            text: "Show the tray icon"
            enabled: tab.model.trayAvailable
            checked: tab.model.menuBarIconEnabled && tab.model.trayAvailable
            onToggled: tab.model.menuBarIconEnabled = checked
        }
        Caption {
            visible: !tab.model.trayAvailable
            text: "This desktop shows no tray icons, so Kovi runs in the background when its window is closed."
        }
        CheckBox {
            text: "Keep in the taskbar"
            enabled: tab.model.keepInDockEnabled
            checked: tab.model.keepInDock
            onToggled: tab.model.keepInDock = checked
        }
    }

    // Only a build with an update feed has this section.
    FormSection {
        id: updates
        visible: tab.model.updaterConfigured
        readonly property var updater: tab.model.updater
        header: "Software Updates"
        footer: updater ? updater.footerText : ""
        FormRow {
            title: "Version"
            value: updates.updater ? updates.updater.versionText : ""
        }
        CheckBox {
            text: "Automatically check for updates"
            checked: updates.updater ? updates.updater.automaticallyChecksForUpdates : false
            enabled: updates.updater ? updates.updater.startupError.length === 0 : false
            onToggled: {
                updates.updater.automaticallyChecksForUpdates = checked
                checked = Qt.binding(() => updates.updater.automaticallyChecksForUpdates)
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Button {
                objectName: "whatsNewButton"
                flat: true
                onClicked: tab.model.showWhatsNew()
                contentItem: RowLayout {
                    spacing: 6
                    Symbol { name: "sparkles"; color: palette.link }
                    Label { text: "What’s New"; color: palette.link }
                }
            }
            Item { Layout.fillWidth: true }
            Button {
                text: "Check for Updates…"
                enabled: updates.updater ? updates.updater.canCheck : false
                onClicked: updates.updater.checkForUpdates()
            }
        }
    }

    WhatsNewSheetPopup {
        parent: Overlay.overlay
        sheet: tab.model.whatsNew
    }

    FormSection {
        header: "About"
        footer: tab.model.aboutFooter
        FormRow {
            objectName: "aboutVersion"
            title: "Version"
            value: tab.model.version
        }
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
                    Symbol { name: modelData.symbol; color: palette.link }
                    Label { text: modelData.title; color: palette.link }
                }
            }
        }
    }
}
