import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kovi.Window as KoviWindow

// Introduces a feature the first time the person reaches it: a picture (or a
// large symbol), a title, a summary, points led by symbols and one button.
// The caller decides when it is due and keeps its own "seen" setting; the
// button closes the sheet, then emits continued.
Popup {
    SystemPalette { id: systemColours }
    id: sheet
    property string imageSource
    property string symbolName
    property string title
    property string summary
    property var points: []      // [{symbol, text}]
    property string buttonTitle: "Continue"
    signal continued()

    modal: true
    anchors.centerIn: Overlay.overlay
    width: 460
    padding: 0
    // It takes the keyboard while open, so that Escape reaches it and closes it.
    focus: true
    closePolicy: Popup.CloseOnEscape
    background: Rectangle { radius: 14; color: systemColours.base; border.color: systemColours.midlight; clip: true }

    function press() {
        sheet.close()
        sheet.continued()
    }

    contentItem: ColumnLayout {
        spacing: 0
        Shortcut {
            sequences: ["Return", "Enter"]
            enabled: sheet.visible
            onActivated: sheet.press()
        }

        Image {
            visible: sheet.imageSource.length > 0
            Layout.fillWidth: true
            Layout.preferredHeight: visible ? 250 : 0
            source: sheet.imageSource
            fillMode: Image.PreserveAspectCrop
            clip: true
            Accessible.ignored: true
        }
        Rectangle {
            visible: sheet.imageSource.length === 0 && sheet.symbolName.length > 0
            Layout.fillWidth: true
            Layout.preferredHeight: visible ? 200 : 0
            color: KoviWindow.Theme.accentWash
            radius: 14
            FirstRunSymbol { anchors.centerIn: parent; name: sheet.symbolName; size: 76; color: KoviWindow.Theme.accentText }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 30
            Layout.rightMargin: 30
            Layout.topMargin: 24
            Layout.bottomMargin: 26
            spacing: 18
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: sheet.title
                    font.pixelSize: 22
                    font.bold: true
                    color: systemColours.text
                    wrapMode: Text.WordWrap
                }
                Label {
                    Layout.fillWidth: true
                    text: sheet.summary
                    wrapMode: Text.WordWrap
                    lineHeight: 1.2
                    font.pixelSize: 14
                    color: systemColours.text
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 16
                Repeater {
                    model: sheet.points
                    delegate: RowLayout {
                        required property var modelData
                        Layout.fillWidth: true
                        spacing: 14
                        FirstRunSymbol { Layout.alignment: Qt.AlignTop; Layout.preferredWidth: 26; name: modelData.symbol; size: 19; color: KoviWindow.Theme.accentText }
                        Label { Layout.fillWidth: true; text: modelData.text; wrapMode: Text.WordWrap; font.pixelSize: 14; color: systemColours.text }
                    }
                }
            }
            GlassButton {
                Layout.fillWidth: true
                Layout.topMargin: 8
                prominent: true
                radius: 12
                text: sheet.buttonTitle
                onClicked: sheet.press()
            }
        }
    }
}
