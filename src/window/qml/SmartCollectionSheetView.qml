import QtQuick
import Kovi.Window
import QtQuick.Controls

// The smart-collection sheet: name, icon and colour of a new collection,
// the condition (chips, the condition field, its readings), the notices and
// the match count, and Cancel / Create (Update).
Popup {
    id: sheet
    required property var window
    readonly property var m: window.collections.smartCollectionSheet
    modal: true
    focus: true
    visible: m !== null && m !== undefined && m.open
    closePolicy: Popup.CloseOnEscape
    onClosed: if (m && m.open) m.cancel()
    anchors.centerIn: Overlay.overlay
    width: 480
    padding: 24
    background: Rectangle { radius: 14; color: Theme.card; border.width: 1; border.color: Theme.separator }
    onOpened: Qt.callLater(function() { if (sheet.m && !sheet.m.updating) nameField.forceActiveFocus(); else conditionField.forceActiveFocus() })

    component ChipBody: Row {
        id: body
        required property var chip
        property bool removable: false
        property bool showKind: false
        spacing: 6
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: body.chip.glyph !== "" ? body.chip.glyph : sheet.window.glyph(body.chip.icon)
            font.family: "Material Design Icons"
            font.pixelSize: 14
            color: body.chip.isTag ? Theme.accentText : Theme.secondary
        }
        Text { anchors.verticalCenter: parent.verticalCenter; text: body.chip.text; font.pixelSize: 13; color: Theme.primary; elide: Text.ElideRight }
        Text { visible: body.showKind; anchors.verticalCenter: parent.verticalCenter; text: body.chip.kindLabel; font.pixelSize: 12; color: Theme.secondary }
        AbstractButton {
            visible: body.removable
            anchors.verticalCenter: parent.verticalCenter
            width: 14; height: 14
            Accessible.name: "Remove " + body.chip.name
            contentItem: Text { text: sheet.window.glyph("xmark"); font.family: "Material Design Icons"; font.pixelSize: 11; font.bold: true; color: Theme.secondary; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
            onClicked: sheet.m.removeChip(body.chip.id)
        }
    }

    contentItem: Column {
        spacing: 22
        // Return saves wherever the focus is (the condition field keeps its own Return).
        Keys.onReturnPressed: if (sheet.m && sheet.m.canSave && !sheet.m.working) sheet.m.save()
        Keys.onEnterPressed: if (sheet.m && sheet.m.canSave && !sheet.m.working) sheet.m.save()

        Text {
            text: sheet.m ? sheet.m.sheetTitle : ""
            font.pixelSize: 20; font.weight: Font.DemiBold; color: Theme.primary
            width: parent.width; elide: Text.ElideRight
        }

        // Name, icon and colour: only for a new collection.
        Column {
            visible: sheet.m && !sheet.m.updating
            width: parent.width
            spacing: 12
            Row {
                spacing: 12
                width: parent.width
                AbstractButton {
                    id: iconButton
                    width: 34; height: 34
                    anchors.verticalCenter: parent.verticalCenter
                    hoverEnabled: true
                    ToolTip.visible: hovered
                    ToolTip.text: "Collection icon"
                    background: Rectangle { radius: 17; color: iconButton.hovered ? Theme.controlHover : Theme.control; border.width: 1; border.color: Theme.separator }
                    contentItem: Text {
                        text: sheet.m ? sheet.m.iconGlyph : ""
                        font.family: "Material Design Icons"
                        font.pixelSize: 18
                        color: sheet.m ? sheet.m.colorHex : Theme.accentText
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    onClicked: picker.open()
                }
                TextField {
                    id: nameField
                    width: parent.width - 46
                    placeholderText: "Collection name"
                    text: sheet.m ? sheet.m.title : ""
                    onTextEdited: sheet.m.title = text
                }
            }
            Row {
                spacing: 10
                Repeater {
                    model: sheet.m ? sheet.m.palette : []
                    delegate: Rectangle {
                        required property string modelData
                        width: 24; height: 24; radius: 12
                        color: modelData
                        Text {
                            anchors.centerIn: parent
                            visible: sheet.m && sheet.m.colorHex.toUpperCase() === modelData.toUpperCase()
                            text: "\u2713"; color: Theme.onAccent; font.bold: true; font.pixelSize: 12
                        }
                        MouseArea { anchors.fill: parent; onClicked: sheet.m.colorHex = modelData }
                        Accessible.name: "Color " + modelData
                    }
                }
            }
        }

        // The condition.
        Column {
            width: parent.width
            spacing: 10
            Text { text: "Condition"; font.pixelSize: 14; font.weight: Font.DemiBold; color: Theme.primary }
            Flow {
                visible: sheet.m !== null && sheet.m.chips.count > 0
                width: parent.width
                spacing: 8
                Repeater {
                    model: sheet.m ? sheet.m.chips : null
                    delegate: Rectangle {
                        required property var rowEntry
                        readonly property var modelData: rowEntry
                        width: chipBody.implicitWidth + 24
                        height: chipBody.implicitHeight + 14
                        radius: height / 2
                        color: modelData.isTag ? Theme.accentWash : Theme.hairline
                        ChipBody { id: chipBody; anchors.centerIn: parent; chip: modelData; removable: true }
                    }
                }
            }
            TextField {
                id: conditionField
                width: parent.width
                placeholderText: "Tag, filter, or words"
                text: sheet.m ? sheet.m.fieldText : ""
                onTextEdited: sheet.m.fieldText = text
                onAccepted: sheet.m.submitField()
            }
            Flickable {
                visible: sheet.m !== null && sheet.m.readings.count > 0
                width: parent.width
                height: readingsRow.height + 4
                contentWidth: readingsRow.width
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                Row {
                    id: readingsRow
                    y: 2
                    spacing: 8
                    Repeater {
                        model: sheet.m ? sheet.m.readings : null
                        delegate: AbstractButton {
                            required property var rowEntry
                            readonly property var modelData: rowEntry
                            required property int index
                            width: readingBody.implicitWidth + 24
                            height: readingBody.implicitHeight + 14
                            hoverEnabled: true
                            ToolTip.visible: hovered
                            ToolTip.text: "Add as " + modelData.kindLabel.toLowerCase()
                            background: Rectangle {
                                radius: height / 2
                                color: modelData.isTag ? Theme.accentWash : Theme.hairline
                                border.width: index === 0 ? 1 : 0
                                border.color: Theme.accentEdge
                            }
                            contentItem: Item {
                                ChipBody { id: readingBody; anchors.centerIn: parent; chip: modelData; showKind: true }
                            }
                            onClicked: sheet.m.applyReading(index)
                        }
                    }
                }
            }

            // Notices, then the count.
            Row {
                visible: sheet.m && sheet.m.collectionNotice
                spacing: 6
                Text { text: sheet.window.glyph("exclamationmark.triangle"); font.family: "Material Design Icons"; font.pixelSize: 13; color: Theme.warning }
                Text { text: "Remove the collection filter to save this"; font.pixelSize: 12; color: Theme.warning }
            }
            Row {
                visible: sheet.m && sheet.m.showCount && sheet.m.scopeText !== ""
                width: parent.width
                spacing: 6
                Text { id: infoGlyph; text: sheet.window.glyph("info.circle"); font.family: "Material Design Icons"; font.pixelSize: 13; color: Theme.secondary }
                Text { width: parent.width - infoGlyph.width - 6; text: sheet.m ? sheet.m.scopeText : ""; font.pixelSize: 12; color: Theme.secondary; wrapMode: Text.WordWrap }
            }
            Column {
                visible: sheet.m && sheet.m.showCount
                topPadding: 10
                spacing: 3
                Row {
                    spacing: 8
                    Row {
                        spacing: 6
                        Text { text: sheet.m ? sheet.m.countLead : ""; font.pixelSize: 18; color: sheet.m && sheet.m.countLead === "Counting matches" ? Theme.secondary : Theme.primary }
                        Text { visible: text !== ""; text: sheet.m ? sheet.m.countNumber : ""; font.pixelSize: 18; font.bold: true; color: Theme.primary }
                        Text { visible: text !== ""; text: sheet.m ? sheet.m.countTail : ""; font.pixelSize: 18; color: Theme.primary }
                    }
                    Spinner { visible: sheet.m && sheet.m.counting; anchors.verticalCenter: parent.verticalCenter }
                }
                Text { text: "New saves that match the condition join automatically."; font.pixelSize: 12; color: Theme.secondary }
            }
        }

        Row {
            visible: sheet.m && sheet.m.errorText !== ""
            width: parent.width
            spacing: 6
            Text { id: errorGlyph; text: sheet.window.glyph("exclamationmark.triangle"); font.family: "Material Design Icons"; font.pixelSize: 13; color: Theme.danger }
            Text { width: parent.width - errorGlyph.width - 6; text: sheet.m ? sheet.m.errorText : ""; font.pixelSize: 12; color: Theme.danger; wrapMode: Text.WordWrap }
        }

        Row {
            spacing: 10
            anchors.right: parent.right
            Button { text: "Cancel"; onClicked: sheet.m.cancel() }
            Button {
                text: sheet.m ? sheet.m.saveTitle : ""
                highlighted: true
                enabled: sheet.m && sheet.m.canSave && !sheet.m.working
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
}
