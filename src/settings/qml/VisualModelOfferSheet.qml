import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kovi.Window as KoviWindow

// A compact offer of the optional visual model; once it is installed, says it
// is ready. The download is driven by the embedded control and goes on after
// the sheet closes. previewOffer shows the offer even when installed.
Popup {
    id: sheet
    property var model: null
    property bool previewOffer: false
    readonly property int status: model ? model.status : 0 // 0 notInstalled, 1 downloading, 2 installed, 3 failed
    readonly property bool ready: !previewOffer && status === 2
    objectName: "visualModelOfferSheet"
    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(440, (parent ? parent.width : 440) - 20)
    padding: 32
    closePolicy: Popup.CloseOnEscape

    contentItem: ColumnLayout {
        spacing: 26

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 68
            implicitHeight: 68
            radius: 34
            color: KoviWindow.Theme.aiWash
            Symbol {
                anchors.centerIn: parent
                name: sheet.ready ? "checkmark" : "sparkles"
                size: 30
                color: KoviWindow.Theme.accentText
            }
        }

        ColumnLayout {
            spacing: 8
            Layout.fillWidth: true
            Label {
                text: sheet.ready ? "Visual model is ready" : "Improve visual tagging"
                font.pixelSize: 20
                font.bold: true
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                // Without its runtime there is nothing to download yet: the
                // control below says what is missing.
                text: sheet.ready ? "The optional visual model will now be used for new saves."
                    : sheet.model && !sheet.model.runtimeAvailable
                      ? "An optional visual model recognizes finer objects, styles, and context for more accurate tags."
                      : "An optional visual model recognizes finer objects, styles, and context for more accurate tags. Download it now or anytime later from Settings."
                color: palette.placeholderText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                lineHeight: 1.1
                Layout.fillWidth: true
            }
        }

        ColumnLayout {
            spacing: 16
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            RowLayout {
                spacing: 12
                Symbol { name: "arrow.down.circle.fill"; size: 23; color: KoviWindow.Theme.accentText; Layout.preferredWidth: 34 }
                Label {
                    text: sheet.ready ? "Installed and ready" : "One-time download, " + (sheet.model ? sheet.model.approxSizeText : "")
                    font.weight: Font.Medium
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }
            RowLayout {
                spacing: 12
                Symbol { name: "lock.fill"; size: 23; color: KoviWindow.Theme.success; Layout.preferredWidth: 34 }
                Label { text: "Runs entirely on your computer"; font.weight: Font.Medium; wrapMode: Text.Wrap; Layout.fillWidth: true }
            }
        }

        ColumnLayout {
            spacing: 14
            Layout.fillWidth: true
            // The preview of an installed model: both buttons only close.
            Button {
                visible: sheet.previewOffer && sheet.status === 2
                text: "Download Advanced Visual Tagging"
                highlighted: true
                Layout.fillWidth: true
                onClicked: sheet.close()
            }
            Button {
                visible: !sheet.previewOffer && sheet.status === 2
                text: "Done"
                highlighted: true
                Layout.fillWidth: true
                onClicked: sheet.close()
            }
            BetterTagsControl {
                visible: sheet.status !== 2
                model: sheet.model
                context: 1
                Layout.fillWidth: true
            }
            Button {
                visible: sheet.status === 1
                text: "Continue in Background"
                flat: true
                Layout.alignment: Qt.AlignHCenter
                onClicked: sheet.close()
            }
            Button {
                visible: sheet.status === 0 || sheet.status === 3 || (sheet.previewOffer && sheet.status === 2)
                text: "Maybe Later"
                flat: true
                Layout.alignment: Qt.AlignHCenter
                onClicked: sheet.close()
            }
        }
    }
}
