import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The settings window: a fixed-size tab view whose selection is the setting
// "settingsTab", so a write from anywhere switches the open window.
ApplicationWindow {
    id: window
    required property var settings

    title: "Kovi Settings"
    width: 500
    height: 520
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    flags: Qt.Dialog

    header: ToolBar {
        padding: 4
        RowLayout {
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
                    onClicked: window.settings.tabIndex = index
                    implicitWidth: 72
                    implicitHeight: 50
                    contentItem: ColumnLayout {
                        spacing: 2
                        Symbol {
                            name: tabButton.modelData.symbol
                            size: 20
                            color: tabButton.checked ? palette.highlight : palette.buttonText
                            Layout.alignment: Qt.AlignHCenter
                        }
                        Label {
                            text: tabButton.modelData.title
                            font.pixelSize: 11
                            color: tabButton.checked ? palette.highlight : palette.buttonText
                            Layout.alignment: Qt.AlignHCenter
                        }
                    }
                }
            }
            Item { Layout.fillWidth: true }
        }
    }

    StackLayout {
        id: stack
        objectName: "tabStack"
        anchors.fill: parent
        currentIndex: window.settings.tabIndex

        // The tabs are made when first shown and keep their state while the
        // window lives; each is told when it comes on screen.
        Repeater {
            model: ["GeneralTab.qml", "DataTab.qml", "TagsTab.qml", "ExtensionTab.qml", "AITab.qml", "CaptureTab.qml"]
            delegate: Loader {
                id: tabLoader
                required property string modelData
                required property int index
                readonly property bool current: stack.currentIndex === index
                active: current || item !== null
                source: modelData
                function updateShown() {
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
