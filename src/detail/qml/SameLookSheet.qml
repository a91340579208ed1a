import QtQuick
import QtQuick.Controls
import Kovi.Detail
import Kovi.Window as KoviWindow

// The six clips that look most like the shown one; a click opens that clip.
Popup {
    id: sheet
    required property var detail
    required property var window
    signal selected(string uri)
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 560
    height: 480
    modal: true
    padding: 20
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Rectangle { radius: 14; color: KoviWindow.Theme.toolbar; border.color: KoviWindow.Theme.fillStrong }

    SameLookModel { id: looks; detail: sheet.detail }
    onOpened: looks.load()

    contentItem: Column {
        spacing: 14
        Item {
            width: parent.width
            height: 32
            Text { color: KoviWindow.Theme.primary; text: "Same Look"; font.pixelSize: 17; font.weight: Font.DemiBold; anchors.verticalCenter: parent.verticalCenter }
            Button { text: "Done"; anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter; onClicked: sheet.close() }
        }
        Item {
            width: parent.width
            height: sheet.availableHeight - 46
            BusyIndicator { anchors.centerIn: parent; visible: !looks.loaded; running: KoviWindow.OnScreen.shown }
            GridView {
                id: grid
                anchors.fill: parent
                visible: looks.loaded && looks.results.length > 0
                clip: true
                cellWidth: width / 3
                cellHeight: cellWidth
                model: looks.results
                delegate: Item {
                    required property string modelData
                    width: grid.cellWidth
                    height: grid.cellHeight
                    AbstractButton {
                        anchors.fill: parent
                        anchors.margins: 5
                        onClicked: sheet.selected(modelData)
                        background: Rectangle { radius: 10; color: KoviWindow.Theme.wash; clip: true
                            Image {
                                anchors.fill: parent
                                fillMode: Image.PreserveAspectCrop
                                asynchronous: true
                                cache: false
                                source: sheet.window.imageSource(modelData, "grid")
                            }
                        }
                    }
                }
            }
            Column {
                anchors.centerIn: parent
                width: Math.min(parent.width - 40, 380)
                spacing: 10
                visible: looks.loaded && looks.results.length === 0
                Glyph { name: "photo.on.rectangle.angled"; size: 40; color: KoviWindow.Theme.secondary; anchors.horizontalCenter: parent.horizontalCenter }
                Text { color: KoviWindow.Theme.primary; text: looks.emptyTitle; font.pixelSize: 17; font.weight: Font.DemiBold; anchors.horizontalCenter: parent.horizontalCenter }
                Text { width: parent.width; text: looks.emptyDescription; wrapMode: Text.Wrap; horizontalAlignment: Text.AlignHCenter; font.pixelSize: 13; color: KoviWindow.Theme.secondary }
                Button {
                    visible: looks.emptyAction !== ""
                    text: looks.emptyAction
                    highlighted: true
                    anchors.horizontalCenter: parent.horizontalCenter
                    onClicked: looks.resumeAnalysis()
                }
            }
        }
    }
}
