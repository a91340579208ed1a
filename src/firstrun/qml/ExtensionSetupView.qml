import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kovi.Window as KoviWindow

// The browser-extension set-up: the installed browsers, the button that
// opens the extension's store page in the chosen one, the other browsers,
// and the two steps, which turn done as the extension connects and pairs.
ColumnLayout {
    SystemPalette { id: systemColours }
    id: view
    required property var setup
    readonly property var progress: setup.progress
    property bool showOther: false
    default property alias footer: footerSlot.data
    spacing: 26

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 18
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 16
            visible: view.setup.installedBrowsers.length > 0
            Accessible.ignored: true
            Repeater {
                model: view.setup.installedBrowsers
                delegate: BrowserIcon { required property var modelData; iconName: modelData.icon; size: 52 }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 10
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: "Save from the web"
                font.family: "serif"
                font.pixelSize: 40
                font.bold: true
                color: systemColours.text
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: 440
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: "Save anything you see with a right click, or import the boards you already keep elsewhere."
                font.pixelSize: 17
                color: systemColours.placeholderText
            }
        }
    }

    ColumnLayout {
        Layout.alignment: Qt.AlignHCenter
        spacing: 12
        GlassButton {
            id: mainButton
            objectName: "extensionMainButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.minimumWidth: 230
            prominent: true
            text: view.setup.actionTitle
            enabled: view.setup.storePageConfigured
            onClicked: view.setup.openSetup()
            contentItem: RowLayout {
                spacing: 10
                Item { Layout.fillWidth: true }
                BrowserIcon { iconName: view.setup.browserIcon; size: 22 }
                Text {
                    text: mainButton.text
                    font: mainButton.font
                    color: mainButton.enabled ? KoviWindow.Theme.onAccent : KoviWindow.Theme.tertiary
                }
                Item { Layout.fillWidth: true }
            }
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            visible: !view.setup.storePageConfigured
            text: "The extension's store page is not listed in this build of Kovi yet."
            font.pixelSize: 12
            color: systemColours.placeholderText
        }
        Button {
            Layout.alignment: Qt.AlignHCenter
            visible: view.setup.installedBrowsers.length >= 2
            flat: true
            onClicked: view.showOther = !view.showOther
            contentItem: RowLayout {
                spacing: 6
                Label { text: view.showOther ? "Hide other browsers" : "Other browser"; font.pixelSize: 14; color: systemColours.placeholderText }
                FirstRunSymbol { name: view.showOther ? "chevron.up" : "chevron.down"; size: 14; color: systemColours.placeholderText }
            }
            background: Item {}
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 480
            visible: view.showOther
            spacing: 10
            Repeater {
                model: view.setup.installedBrowsers.filter(b => b.key !== view.setup.browser)
                delegate: Button {
                    id: other
                    required property var modelData
                    Layout.fillWidth: true
                    implicitHeight: 42
                    Accessible.name: modelData.actionTitle
                    onClicked: {
                        view.showOther = false
                        view.setup.selectOtherBrowser(modelData.key)
                    }
                    contentItem: RowLayout {
                        spacing: 8
                        Item { Layout.fillWidth: true }
                        BrowserIcon { iconName: other.modelData.icon; size: 20 }
                        Label { text: other.modelData.title; font.pixelSize: 14; font.weight: Font.Medium }
                        Item { Layout.fillWidth: true }
                    }
                    background: Rectangle { radius: height / 2; color: other.hovered ? KoviWindow.Theme.fillStrong : KoviWindow.Theme.fill }
                }
            }
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 12
        StepCard {
            Layout.fillWidth: true
            number: 1
            title: "Turn the extension on"
            done: view.progress.extensionEnabled
            pendingText: "Not on yet"
            details: view.setup.enableDetails
        }
        StepCard {
            Layout.fillWidth: true
            number: 2
            title: "Pair with the app"
            done: view.progress.extensionPaired
            pendingText: "Not paired yet"
        }
    }

    Item {
        id: footerSlot
        Layout.fillWidth: true
        implicitHeight: childrenRect.height
        visible: children.length > 0
    }
}
