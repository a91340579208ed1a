import QtQuick
import Kovi.Window
import QtQuick.Controls
import QtQuick.Dialogs

// The collection sheet: name with the icon button, colour row and swatches,
// a smart collection's controls, existing collections when filing cards,
// and Cancel / Create (Add, Save).
Popup {
    id: sheet
    required property var window
    readonly property var m: window.collections.collectionSheet
    modal: true
    focus: true
    visible: m !== null && m.open
    closePolicy: Popup.CloseOnEscape
    onClosed: if (m && m.open) m.cancel()
    anchors.centerIn: Overlay.overlay
    width: 360
    padding: 24
    background: Rectangle { radius: 14; color: Theme.card; border.width: 1; border.color: Theme.separator }
    onOpened: nameField.forceActiveFocus()

    contentItem: Column {
        spacing: 18
        // Return saves wherever the focus is (the hex field keeps its own Return).
        Keys.onReturnPressed: if (sheet.m && sheet.m.canSave) sheet.m.save()
        Keys.onEnterPressed: if (sheet.m && sheet.m.canSave) sheet.m.save()
        Column {
            spacing: 2
            Text { text: sheet.m ? sheet.m.sheetTitle : ""; font.pixelSize: 17; font.weight: Font.DemiBold; color: Theme.primary }
            Text { visible: text !== ""; text: sheet.m ? sheet.m.parentLine : ""; font.pixelSize: 12; color: Theme.secondary }
        }

        Column {
            spacing: 12
            width: parent.width
            Row {
                spacing: 10
                width: parent.width
                AbstractButton {
                    id: iconButton
                    width: 34; height: 34
                    hoverEnabled: true
                    ToolTip.visible: hovered
                    ToolTip.text: "Collection icon"
                    background: Rectangle { radius: 17; color: iconButton.hovered ? Theme.controlHover : Theme.control; border.width: 1; border.color: Theme.separator }
                    contentItem: Text {
                        text: sheet.m ? sheet.m.iconGlyph : ""
                        font.family: "Material Design Icons"
                        font.pixelSize: 18
                        color: sheet.m ? Theme.standingOut(sheet.m.colorHex, iconButton.hovered ? Theme.controlHover : Theme.control, 3)
                                       : Theme.accentText
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    onClicked: picker.open()
                }
                TextField {
                    id: nameField
                    width: parent.width - 44
                    placeholderText: "Collection name"
                    text: sheet.m ? sheet.m.title : ""
                    onTextEdited: sheet.m.title = text
                    onAccepted: if (sheet.m.canSave) sheet.m.save()
                }
            }
            Row {
                width: parent.width
                Text { text: "Color"; font.pixelSize: 13; color: Theme.primary; anchors.verticalCenter: parent.verticalCenter }
                Item { width: parent.width - 40 - 90; height: 1 }
                TextField {
                    width: 90
                    placeholderText: "#RRGGBB"
                    font.family: "monospace"
                    font.pixelSize: 12
                    text: sheet.m ? sheet.m.hexText : ""
                    onTextEdited: sheet.m.hexText = text
                    onAccepted: sheet.m.submitHex()
                }
            }
            Row {
                spacing: 8
                Repeater {
                    model: sheet.m ? sheet.m.palette : []
                    delegate: Rectangle {
                        required property string modelData
                        width: 22; height: 22; radius: 11
                        color: modelData
                        Text {
                            anchors.centerIn: parent
                            visible: sheet.m && sheet.m.colorHex.toUpperCase() === modelData
                            text: "\u2713"; color: Theme.markOn(parent.color); font.bold: true; font.pixelSize: 12
                        }
                        MouseArea { anchors.fill: parent; onClicked: sheet.m.colorHex = modelData }
                        Accessible.name: "Color " + modelData
                    }
                }
                // Custom colour: the colour panel.
                Rectangle {
                    width: 22; height: 22; radius: 11
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: sheet.m ? sheet.m.palette[0] : "transparent" }
                        GradientStop { position: 0.33; color: sheet.m ? sheet.m.palette[2] : "transparent" }
                        GradientStop { position: 0.66; color: sheet.m ? sheet.m.palette[3] : "transparent" }
                        GradientStop { position: 1; color: sheet.m ? sheet.m.palette[5] : "transparent" }
                    }
                    Rectangle {
                        visible: sheet.m && sheet.m.isCustomColor
                        anchors.fill: parent; anchors.margins: 3; radius: width / 2
                        color: sheet.m ? sheet.m.colorHex : "transparent"
                        Text { anchors.centerIn: parent; text: "\u2713"; color: Theme.markOn(parent.color); font.bold: true; font.pixelSize: 10 }
                    }
                    MouseArea {
                        anchors.fill: parent
                        hoverEnabled: true
                        ToolTip.visible: containsMouse
                        ToolTip.text: "Custom color…"
                        onClicked: { colorPanel.selectedColor = sheet.m.colorHex; colorPanel.open() }
                    }
                }
            }
        }

        // A smart collection's automatic behaviour.
        Column {
            visible: sheet.m !== null && sheet.m.smart
            width: parent.width
            spacing: 6
            Rectangle { width: parent.width; height: 1; color: Theme.separator }
            Row {
                spacing: 6
                Symbol { window: sheet.window; name: "bolt.fill"; size: 13 }
                Text { text: "Smart Collection"; font.pixelSize: 12; font.weight: Font.DemiBold; color: Theme.primary }
            }
            Text {
                visible: sheet.m && sheet.m.queryReadable
                width: parent.width
                text: sheet.m ? sheet.m.summary : ""
                font.pixelSize: 12; color: Theme.secondary; wrapMode: Text.WordWrap; maximumLineCount: 2; elide: Text.ElideRight
            }
            Text {
                visible: sheet.m && !sheet.m.queryReadable
                text: "\u26A0 This condition can't be read on this version."
                font.pixelSize: 12; color: Theme.warning
            }
            Row {
                visible: sheet.m && sheet.m.excludedCount > 0
                spacing: 8
                Text { text: sheet.m ? sheet.m.excludedText : ""; font.pixelSize: 12; color: Theme.secondary; anchors.verticalCenter: parent.verticalCenter }
                Button { text: "Clear"; flat: true; onClicked: sheet.m.clearExclusions(); ToolTip.visible: hovered; ToolTip.text: "Let auto-add consider these items again" }
            }
            Row {
                spacing: 8
                Button { visible: sheet.m && sheet.m.queryReadable; text: "Edit Query"; onClicked: sheet.m.editQuery(); ToolTip.visible: hovered; ToolTip.text: "Load the query into the search field to change it" }
                Button { text: "Convert to Normal"; onClicked: sheet.m.convertToNormal(); ToolTip.visible: hovered; ToolTip.text: "Keep the items, stop collecting automatically" }
            }
        }

        // Existing collections (filing cards).
        Column {
            visible: sheet.m !== null && sheet.m.existingRows.count > 0
            width: parent.width
            spacing: 6
            Rectangle { width: parent.width; height: 1; color: Theme.separator }
            Text { text: "Or add to existing"; font.pixelSize: 12; color: Theme.secondary }
            ListView {
                width: parent.width
                height: Math.min(180, contentHeight)
                clip: true
                spacing: 4
                model: sheet.m ? sheet.m.existingRows : null
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                delegate: Rectangle {
                    required property var rowEntry
                    readonly property var modelData: rowEntry
                    width: ListView.view.width
                    height: 32
                    radius: 8
                    color: modelData.selected ? Theme.accentWash : (rowMouse.containsMouse ? Theme.fill : "transparent")
                    Row {
                        x: 12 + (modelData.isChild ? 18 : 0)
                        spacing: 10
                        anchors.verticalCenter: parent.verticalCenter
                        Text { text: modelData.glyph; font.family: "Material Design Icons"; font.pixelSize: 14; color: modelData.color !== "" ? Theme.collectionColor(modelData.color, Theme.dark) : "transparent" }
                        Text { text: modelData.title; font.pixelSize: 13; color: Theme.primary }
                    }
                    Text { visible: modelData.selected; anchors.right: parent.right; anchors.rightMargin: 12; anchors.verticalCenter: parent.verticalCenter; text: "\u2713"; color: Theme.accentText; font.bold: true }
                    MouseArea { id: rowMouse; anchors.fill: parent; hoverEnabled: true; onClicked: sheet.m.toggleExisting(modelData.uri) }
                }
            }
        }

        Row {
            spacing: 10
            anchors.right: parent.right
            Button { text: "Cancel"; onClicked: sheet.m.cancel() }
            Button {
                text: sheet.m ? sheet.m.saveTitle : ""
                highlighted: true
                enabled: sheet.m !== null && sheet.m.canSave
                onClicked: sheet.m.save()
            }
        }
    }

    IconPicker {
        id: picker
        window: sheet.window
        sheetModel: sheet.m
        parent: iconButton
        y: iconButton.height + 6
    }

    ColorDialog {
        id: colorPanel
        title: "Colors"
        modality: Qt.NonModal
        options: ColorDialog.NoButtons
        onSelectedColorChanged: if (visible && sheet.m) sheet.m.pickPanelColor(selectedColor)
    }
}
