import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kovi.Window as KoviWindow

// The set-up checklist at the top of the library window's sidebar: the
// count of done steps, the steps (a click on an open one is handed to
// the host through stepChosen), collapsing, and "Never show again". Empty
// once the set-up is finished or dismissed.
Item {
    SystemPalette { id: systemColours }
    id: card
    required property var progress
    signal stepChosen(string step)

    implicitHeight: progress.showsChecklist ? box.implicitHeight + 10 : 0
    visible: progress.showsChecklist

    // The extension step only where this build can offer the extension.
    readonly property var steps: [
        { step: "firstItem", symbol: "square.and.arrow.down", title: "Save your first item" },
        { step: "extensionEnabled", symbol: "puzzlepiece.extension", title: "Set up your browser extension" },
        { step: "aiModel", symbol: "brain", title: "Choose your AI model" }
    ].filter(s => s.step !== "extensionEnabled" || progress.extensionOffered)

    Rectangle {
        id: box
        x: 10
        width: parent.width - 20
        implicitHeight: column.implicitHeight + 28
        radius: 12
        color: systemColours.base
        border.color: systemColours.midlight

        ColumnLayout {
            id: column
            x: 14
            y: 14
            width: parent.width - 28
            spacing: 0

            AbstractButton {
                objectName: "checklistHeader"
                Layout.fillWidth: true
                implicitWidth: 0
                implicitHeight: header.implicitHeight
                Accessible.name: "Finish setting up Kovi, " + card.progress.doneCount + " of " + card.progress.stepCount + " done"
                onClicked: card.progress.collapsed = !card.progress.collapsed
                contentItem: RowLayout {
                    id: header
                    spacing: 10
                    FirstRunSymbol { Layout.preferredWidth: 20; name: "checklist"; size: 18; color: KoviWindow.Theme.accentText }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            Layout.fillWidth: true
                            text: "Finish setting up Kovi"
                            wrapMode: Text.WordWrap
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            color: systemColours.text
                        }
                        Label {
                            text: card.progress.doneCount + " of " + card.progress.stepCount + " done"
                            font.pixelSize: 11
                            color: systemColours.placeholderText
                        }
                    }
                    FirstRunSymbol {
                        name: card.progress.collapsed ? "chevron.up" : "chevron.down"
                        size: 14
                        font.bold: true
                        color: systemColours.placeholderText
                    }
                }
            }

            ColumnLayout {
                visible: !card.progress.collapsed
                Layout.fillWidth: true
                Layout.topMargin: 14
                spacing: 12
                Repeater {
                    model: card.steps
                    delegate: AbstractButton {
                        id: row
                        required property var modelData
                        readonly property bool done: card.progress.doneCount >= 0 && card.progress.isDone(modelData.step)
                        objectName: "checklistStep-" + modelData.step
                        Layout.fillWidth: true
                        implicitWidth: 0
                        implicitHeight: rowContent.implicitHeight
                        enabled: !done
                        onClicked: card.stepChosen(modelData.step)
                        contentItem: RowLayout {
                            id: rowContent
                            spacing: 12
                            FirstRunSymbol {
                                Layout.preferredWidth: 20
                                name: row.done ? "checkmark.circle.fill" : row.modelData.symbol
                                size: 19
                                color: row.done ? KoviWindow.Theme.success : systemColours.placeholderText
                            }
                            Label {
                                Layout.fillWidth: true
                                text: row.modelData.title
                                font.pixelSize: 13
                                font.strikeout: row.done
                                color: row.done ? systemColours.placeholderText : (row.hovered ? KoviWindow.Theme.accentText : systemColours.text)
                                maximumLineCount: 2
                                wrapMode: Text.WordWrap
                                elide: Text.ElideRight
                            }
                        }
                    }
                }
            }

            Button {
                visible: !card.progress.collapsed
                Layout.fillWidth: true
                Layout.topMargin: 14
                flat: true
                Accessible.description: "Removes the setup checklist for good"
                onClicked: card.progress.dismiss()
                contentItem: Label {
                    text: "Never show again"
                    horizontalAlignment: Text.AlignHCenter
                    font.pixelSize: 11
                    color: systemColours.placeholderText
                }
                background: Item {}
            }
        }
    }
}
