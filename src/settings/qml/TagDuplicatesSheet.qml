import QtQuick
import QtQuick.Window
import QtQuick.Controls
import QtQuick.Layouts

// The duplicates sheet: groups of tags that look like one tag, a keeper per
// group, merging and "Not Duplicates".
Popup {
    id: sheet
    property var model: null
    objectName: "tagDuplicatesSheet"
    modal: true
    focus: true
    // The settings window grows to show the whole sheet.
    onAboutToShow: { const w = contentItem.Window.window; if (w && w.fitSheet) w.fitSheet(this) }
    onAboutToHide: { const w = contentItem.Window.window; if (w && w.fitSheet) w.fitSheet(null) }
    anchors.centerIn: Overlay.overlay
    width: Math.min(540, (parent ? parent.width : 540) - 20)
    height: Math.min(460, (parent ? parent.height : 460) - 20)
    padding: 0
    closePolicy: Popup.CloseOnEscape
    onClosed: if (model) model.close()

    component GroupRow: RowLayout {
        id: row
        required property var modelData
        width: ListView.view ? ListView.view.width - 16 : 300
        spacing: 10
        ColumnLayout {
            spacing: 4
            Layout.fillWidth: true
            Label {
                text: row.modelData.summary
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            RowLayout {
                spacing: 4
                Caption { text: "Keep"; Layout.fillWidth: false }
                ComboBox {
                    model: row.modelData.tags
                    currentIndex: row.modelData.keeperIndex
                    onActivated: index => sheet.model.setKeeper(row.modelData.groupID, index)
                    implicitContentWidthPolicy: ComboBox.WidestText
                    font.pixelSize: 11
                    implicitHeight: 26
                }
            }
        }
        Button { text: "Merge"; onClicked: sheet.model.merge(row.modelData.groupID) }
        ToolButton {
            ToolTip.visible: hovered
            ToolTip.text: "These are different tags. Don't suggest this group again."
            Accessible.name: "Not Duplicates"
            onClicked: sheet.model.notDuplicates(row.modelData.groupID)
            contentItem: Symbol { name: "xmark"; color: palette.placeholderText }
        }
    }

    contentItem: ColumnLayout {
        spacing: 0
        ColumnLayout {
            spacing: 4
            Layout.fillWidth: true
            Layout.margins: 16
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            Label { text: "Find Duplicates"; font.bold: true; font.pixelSize: 14 }
            Label {
                text: "Tags that look like one tag written several ways. Merging moves every item to the tag you keep."
                color: palette.placeholderText
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Qt.darker(palette.window, 1.15) }

        ScrollView {
            visible: sheet.model ? sheet.model.hasRows : false
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            ColumnLayout {
                width: parent.width
                spacing: 6
                Label {
                    visible: sheet.model ? sheet.model.spellingRows.length > 0 : false
                    text: "Same tag, different spelling"
                    font.bold: true
                    font.pixelSize: 12
                    Layout.leftMargin: 16
                    Layout.topMargin: 8
                }
                Repeater {
                    model: sheet.model ? sheet.model.spellingRows : []
                    delegate: GroupRow { Layout.leftMargin: 16; Layout.rightMargin: 16; Layout.fillWidth: true }
                }
                Label {
                    visible: sheet.model ? sheet.model.relatedRows.length > 0 : false
                    text: "Possibly the same"
                    font.bold: true
                    font.pixelSize: 12
                    Layout.leftMargin: 16
                    Layout.topMargin: 8
                }
                Repeater {
                    model: sheet.model ? sheet.model.relatedRows : []
                    delegate: GroupRow { Layout.leftMargin: 16; Layout.rightMargin: 16; Layout.fillWidth: true }
                }
                Item { Layout.preferredHeight: 8 }
            }
        }
        // The empty state, centred in the space of the list with a margin all round.
        Item {
            visible: sheet.model ? !sheet.model.hasRows : true
            Layout.fillWidth: true
            Layout.fillHeight: true
            Column {
                anchors.centerIn: parent
                width: parent.width - 64
                spacing: 6
                Symbol { name: "checkmark.circle"; size: 40; color: palette.placeholderText; anchors.horizontalCenter: parent.horizontalCenter }
                Label {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: "No Duplicates Found"
                    font.bold: true
                    font.pixelSize: 16
                }
                Label {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: "Every tag has a spelling of its own."
                    color: palette.placeholderText
                }
            }
        }

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Qt.darker(palette.window, 1.15) }
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 10
            Layout.bottomMargin: 10
            spacing: 8
            Caption {
                text: sheet.model ? sheet.model.statusText : ""
                error: sheet.model ? sheet.model.failed : false
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Button {
                visible: sheet.model ? sheet.model.spellingCount >= 2 : false
                text: "Merge All Spellings (" + (sheet.model ? sheet.model.spellingCount : 0) + ")"
                onClicked: mergeAllConfirm.open()
            }
            Button { text: "Done"; highlighted: true; onClicked: sheet.close() }
        }
    }

    Confirmation {
        id: mergeAllConfirm
        parent: Overlay.overlay
        title: "Merge " + (sheet.model ? sheet.model.spellingCount : 0) + " groups of spelling duplicates?"
        message: "Each group keeps the tag shown under Keep. Groups under \"Possibly the same\" are not touched."
        actionText: "Merge All"
        destructive: false
        onConfirmed: sheet.model.mergeAllSpellings()
    }
}
