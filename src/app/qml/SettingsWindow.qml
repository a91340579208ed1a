import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The settings window: one tab per area, the selected one kept in
// "settingsTab". The tabs' contents arrive with the settings work.
ApplicationWindow {
    id: window
    required property var app

    width: 640
    height: 480
    title: "Kovi Settings"

    readonly property var titles: ({
        general: "General", capture: "Capture", browserExtension: "Browser Extension",
        tags: "Tags", ai: "AI", data: "Data", dev: "Developer"
    })

    header: TabBar {
        id: bar
        // Follows "settingsTab" both ways without a binding loop.
        function follow() { currentIndex = Math.max(0, window.app.settingsTabs.indexOf(window.app.settingsTab)) }
        Component.onCompleted: follow()
        onCurrentIndexChanged: window.app.settingsTab = window.app.settingsTabs[currentIndex]
        Connections {
            target: window.app
            function onSettingsTabChanged() { bar.follow() }
        }
        Repeater {
            model: window.app.settingsTabs
            TabButton { text: window.titles[modelData] }
        }
    }

    Label {
        anchors.centerIn: parent
        text: window.titles[window.app.settingsTab] + " settings"
        opacity: 0.6
    }
}
