import QtQuick
import Kovi.Window
import QtQuick.Controls
import Qt5Compat.GraphicalEffects

// What the grid shows when it is empty: no results for the search, the
// library still arriving, or the first-save coach with its file chooser and,
// until the first save, the sample photos.
Item {
    id: empty
    required property var window

    Column {
        anchors.centerIn: parent
        visible: empty.window.grid.emptyType === "noResults"
        spacing: 10
        Symbol { anchors.horizontalCenter: parent.horizontalCenter; window: empty.window; name: "magnifyingglass"; size: 44; color: Theme.secondary }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "No Results for \u201C" + empty.window.grid.emptySearchText + "\u201D"
            font.pixelSize: 20; font.weight: Font.DemiBold; color: Theme.primary
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Check the spelling or try a new search."
            font.pixelSize: 13; color: Theme.secondary
        }
    }

    Column {
        anchors.centerIn: parent
        visible: empty.window.grid.emptyType === "syncing"
        spacing: 10
        Symbol { anchors.horizontalCenter: parent.horizontalCenter; window: empty.window; name: "arrow.triangle.2.circlepath.icloud"; size: 44; color: Theme.secondary }
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Syncing"; font.pixelSize: 20; font.weight: Font.DemiBold; color: Theme.primary }
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Your items are on the way. They will appear here in a moment."; font.pixelSize: 13; color: Theme.secondary }
    }

    Column {
        anchors.centerIn: parent
        visible: empty.window.grid.emptyType === "coach"
        spacing: 18
        Symbol { anchors.horizontalCenter: parent.horizontalCenter; window: empty.window; name: "photo.on.rectangle.angled"; size: 48; color: Theme.accentText }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: empty.window.grid.emptyTitle
            font.pixelSize: 22; font.weight: Font.DemiBold; color: Theme.primary
        }
        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 12
            Repeater {
                model: [
                    { symbol: "cursorarrow.rays", text: "Drag images or videos anywhere into the window" },
                    { symbol: "doc.on.clipboard", text: "Press Ctrl+V to save whatever you copied" },
                    // The extension, when this build offers it (from Settings › Extension).
                    empty.window.browserExtensionOffered
                        ? { symbol: "globe", text: "Right-click any image or video in your browser with Kovi's extension (Settings › Extension)" }
                        : { symbol: "globe", text: "Drop images and links from your browser into the window" }
                ]
                delegate: Row {
                    required property var modelData
                    spacing: 12
                    Symbol { window: empty.window; name: modelData.symbol; size: 18; width: 24; color: Theme.accentText; anchors.verticalCenter: parent.verticalCenter }
                    Text { text: modelData.text; font.pixelSize: 14; color: Theme.secondary; anchors.verticalCenter: parent.verticalCenter }
                }
            }
        }
        AbstractButton {
            id: choose
            anchors.horizontalCenter: parent.horizontalCenter
            implicitHeight: 40
            implicitWidth: label.implicitWidth + 36
            hoverEnabled: true
            background: Rectangle { radius: 20; color: choose.hovered ? Theme.fillStrong : Theme.fill }
            contentItem: Item {
                Row {
                    id: label
                    anchors.centerIn: parent
                    spacing: 8
                    Symbol { window: empty.window; name: "folder"; size: 17; anchors.verticalCenter: parent.verticalCenter }
                    Text { text: "Choose images or videos\u2026"; font.pixelSize: 14; color: Theme.primary; anchors.verticalCenter: parent.verticalCenter }
                }
            }
            onClicked: chooser.open()
            // The coach set by the set-up checklist: an outline and a popover.
            Rectangle {
                anchors.fill: parent
                anchors.margins: -4
                radius: height / 2
                color: "transparent"
                border.width: empty.window.imports.firstSaveCoach ? 2 : 0
                border.color: Theme.accent
            }
            Item {
                id: coach
                visible: empty.window.imports.firstSaveCoach
                width: 310
                height: coachColumn.implicitHeight + 40
                x: (choose.width - width) / 2
                y: -height - 14
                z: 5
                Rectangle {
                    anchors.fill: parent
                    radius: 12
                    color: Theme.sheet
                    border.color: Theme.separator
                }
                Rectangle { // the arrow, pointing down at the button
                    width: 14; height: 14
                    rotation: 45
                    color: Theme.sheet
                    border.color: Theme.separator
                    x: (parent.width - width) / 2
                    y: parent.height - height / 2 - 1
                    z: -1
                }
                Rectangle { width: 22; height: 10; color: Theme.sheet; x: (parent.width - width) / 2; y: parent.height - 11 }
                Column {
                    id: coachColumn
                    x: 20; y: 20
                    width: parent.width - 40
                    spacing: 12
                    Text { text: "Save your first item"; font.pixelSize: 15; font.weight: Font.DemiBold; color: Theme.primary }
                    Text {
                        width: parent.width
                        text: "Choose an image or video here, or drag a file from your file manager anywhere into this window."
                        wrapMode: Text.WordWrap
                        font.pixelSize: 13
                        color: Theme.secondary
                    }
                    Button { text: "Got it"; onClicked: empty.window.imports.firstSaveCoach = false }
                }
            }
        }
        // Until the first item is saved: three sample photos, each imported
        // and opened with one click.
        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: empty.window.grid.showSamples
            spacing: 10
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "or click a sample below"
                font.pixelSize: 13
                color: Theme.secondary
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 10
                Repeater {
                    model: empty.window.imports.sampleNames
                    delegate: AbstractButton {
                        id: sample
                        required property string modelData
                        objectName: "samplePhoto:" + modelData
                        width: 64; height: 64
                        hoverEnabled: true
                        Accessible.name: "Try sample photo: " + modelData
                        ToolTip.visible: hovered
                        ToolTip.delay: 600
                        ToolTip.text: modelData
                        onClicked: empty.window.imports.importSamplePhoto(modelData)
                        contentItem: Item {
                            Rectangle { // shown when the picture is missing
                                anchors.fill: parent
                                radius: 10
                                color: Theme.fill
                                visible: thumb.status !== Image.Ready
                            }
                            Image {
                                id: thumb
                                anchors.fill: parent
                                source: empty.window.imports.sampleThumbnailSource(sample.modelData)
                                sourceSize: Qt.size(128, 128)
                                fillMode: Image.PreserveAspectCrop
                                asynchronous: true
                                visible: false
                            }
                            Rectangle { id: thumbMask; anchors.fill: parent; radius: 10; visible: false }
                            OpacityMask {
                                anchors.fill: parent
                                source: thumb
                                maskSource: thumbMask
                                visible: thumb.status === Image.Ready
                                opacity: sample.pressed ? 0.7 : 1
                            }
                            Rectangle {
                                anchors.fill: parent
                                radius: 10
                                color: "transparent"
                                border.width: sample.hovered ? 2 : 0
                                border.color: Theme.accent
                            }
                        }
                    }
                }
            }
        }
    }

    EmptyStateChooser { id: chooser; window: empty.window }
}
