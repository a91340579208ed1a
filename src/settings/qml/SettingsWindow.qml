import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window

// The settings window: a tab view whose selection is the setting
// "settingsTab", so a write from anywhere switches the open window. It keeps
// one size for every tab, tall enough for the tallest (within the screen; a
// longer form scrolls), and the size the person gives it while the app runs;
// it grows only to show a sheet whole. Escape (when nothing inside takes it)
// and Ctrl+W close it, whichever tab is shown.
ApplicationWindow {
    id: window
    required property var settings

    // The shown tab's form, once loaded.
    property var currentForm: null
    // The open sheet: the window grows to show it whole.
    property var openSheet: null
    function fitSheet(sheet) {
        openSheet = sheet
        if (sheet)
            height = Math.min(screenHeight - 60, Math.max(height, sheet.implicitHeight + 40))
    }
    readonly property int screenHeight: Screen.desktopAvailableHeight > 0 ? Screen.desktopAvailableHeight : 1000

    title: "Kovi Settings"
    width: 620
    height: Math.max(minimumHeight, Math.min(screenHeight - 60, 700))
    minimumWidth: 520
    minimumHeight: 440
    flags: Qt.Dialog

    Shortcut {
        sequences: [StandardKey.Close]
        onActivated: window.close()
    }

    header: ToolBar {
        padding: 4
        RowLayout {
            anchors.fill: parent
            spacing: 2
            Item { Layout.fillWidth: true }
            Repeater {
                model: window.settings.tabs
                delegate: ToolButton {
                    id: tabButton
                    required property var modelData
                    required property int index
                    objectName: "tab-" + modelData.value
                    checkable: true
                    checked: window.settings.tabIndex === index
                    // The keyboard stays with the tab, where Escape closes the window.
                    focusPolicy: Qt.NoFocus
                    onClicked: { window.settings.tabIndex = index; content.forceActiveFocus() }
                    implicitWidth: 72
                    implicitHeight: 50
                    contentItem: ColumnLayout {
                        spacing: 2
                        Symbol {
                            name: tabButton.modelData.symbol
                            size: 20
                            color: tabButton.checked ? palette.link : palette.buttonText
                            Layout.alignment: Qt.AlignHCenter
                        }
                        Label {
                            text: tabButton.modelData.title
                            font.pixelSize: 11
                            color: tabButton.checked ? palette.link : palette.buttonText
                            Layout.alignment: Qt.AlignHCenter
                        }
                    }
                }
            }
            Item { Layout.fillWidth: true }
        }
    }

    FocusScope {
        id: content
        anchors.fill: parent
        focus: true
        // Sheets take Escape first (they close); what reaches here closes the window.
        Keys.onEscapePressed: window.close()

        StackLayout {
            id: stack
            objectName: "tabStack"
            anchors.fill: parent
            currentIndex: window.settings.tabIndex

            // The tabs are made when first shown and keep their state while the
            // window lives; each is told when it comes on screen.
            Repeater {
                id: tabLoaders
                model: ["GeneralTab.qml", "DataTab.qml", "TagsTab.qml", "ExtensionTab.qml", "AITab.qml", "CaptureTab.qml"]
                delegate: Loader {
                    id: tabLoader
                    required property string modelData
                    required property int index
                    readonly property bool current: stack.currentIndex === index
                    active: current || item !== null
                    source: modelData
                    function updateShown() {
                    if (item && current)
                        window.currentForm = item
                        if (item && item.shown !== undefined)
                            item.shown = current && window.visible
                    }
                    onLoaded: { item.settings = window.settings; updateShown() }
                    onCurrentChanged: updateShown()
                    Connections {
                        target: window
                        function onVisibleChanged() { tabLoader.updateShown() }
                    }
                }
            }
        }
    }
}
