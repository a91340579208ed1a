import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Tags: every tag with its item count; filter, scope and sort; rename in
// place; merge, delete, find duplicates and forget remembered merges.
Item {
    id: tab
    property var settings
    property bool shown: false
    readonly property var model: settings ? settings.tags : null
    onShownChanged: if (shown) model.refresh()

    property var menuIDs: []

    function rowIDs(id) {
        // A context menu on a selected row covers the selection.
        return tab.model.selectedIDs().indexOf(id) >= 0 ? tab.model.selectedIDs() : [id]
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Filter bar
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            spacing: 6
            Symbol { name: "magnifyingglass"; color: palette.placeholderText }
            TextField {
                id: filterField
                objectName: "filterField"
                Layout.fillWidth: true
                placeholderText: "Filter tags"
                text: tab.model.filter
                onTextEdited: tab.model.filter = text
                background: null
            }
            ToolButton {
                visible: filterField.text.length > 0
                onClicked: tab.model.filter = ""
                contentItem: Symbol { name: "xmark.circle.fill"; color: palette.placeholderText }
            }
            ComboBox {
                model: tab.model.scopeNames
                currentIndex: tab.model.scope
                onActivated: index => tab.model.scope = index
                implicitContentWidthPolicy: ComboBox.WidestText
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Qt.darker(palette.window, 1.15) }

        // Empty state
        ColumnLayout {
            visible: tab.model.tagCount === 0
            Layout.fillWidth: true
            Layout.preferredWidth: tab.width
            Layout.fillHeight: true
            spacing: 6
            Item { Layout.fillHeight: true }
            Symbol { name: "tag"; size: 40; color: palette.placeholderText; Layout.alignment: Qt.AlignHCenter }
            Label { text: "No Tags Yet"; font.bold: true; font.pixelSize: 16; Layout.alignment: Qt.AlignHCenter }
            Label { text: "Tags appear here as your items are analyzed."; color: palette.placeholderText; Layout.alignment: Qt.AlignHCenter }
            Item { Layout.fillHeight: true }
        }

        // Table header
        RowLayout {
            visible: tab.model.tagCount > 0
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 4
            spacing: 0
            ItemDelegate {
                Layout.fillWidth: true
                implicitHeight: 26
                onClicked: tab.model.sortBy("title")
                contentItem: Label {
                    text: "Tag" + (tab.model.sortColumn === "title" ? (tab.model.sortAscending ? "  ▲" : "  ▼") : "")
                    font.pixelSize: 11
                    font.bold: true
                    color: palette.placeholderText
                }
            }
            ItemDelegate {
                Layout.preferredWidth: 64
                implicitHeight: 26
                onClicked: tab.model.sortBy("items")
                contentItem: Label {
                    text: (tab.model.sortColumn === "items" ? (tab.model.sortAscending ? "▲  " : "▼  ") : "") + "Items"
                    horizontalAlignment: Text.AlignRight
                    font.pixelSize: 11
                    font.bold: true
                    color: palette.placeholderText
                }
            }
        }

        ListView {
            id: table
            objectName: "tagTable"
            visible: tab.model.tagCount > 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            clip: true
            model: tab.model
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { id: tableScrollBar }
            focus: true
            Keys.onDeletePressed: tab.model.confirmDelete(tab.model.selectedIDs())

            delegate: Rectangle {
                id: rowItem
                required property string tagID
                required property string title
                required property int itemCount
                required property bool selected
                required property int index
                width: table.width
                height: 30
                radius: 5
                color: selected ? palette.highlight : (index % 2 ? Qt.darker(palette.base, 1.03) : palette.base)

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 6
                    // The count clear of the scroll bar drawn over the rows' right edge.
                    anchors.rightMargin: tableScrollBar.width + 4
                    // The title cell: edits commit on Return and when focus leaves.
                    TextField {
                        id: titleField
                        Layout.fillWidth: true
                        placeholderText: "Tag"
                        text: rowItem.title
                        color: rowItem.selected && !activeFocus ? palette.highlightedText : palette.text
                        background: Rectangle {
                            color: titleField.activeFocus ? palette.base : "transparent"
                            border.color: titleField.activeFocus ? palette.highlight : "transparent"
                            radius: 3
                        }
                        Connections {
                            target: tab.model
                            function onRevertTokenChanged() { titleField.text = rowItem.title }
                        }
                        onAccepted: { tab.model.rename(rowItem.tagID, text); table.forceActiveFocus() }
                        onActiveFocusChanged: if (!activeFocus && text !== rowItem.title) tab.model.rename(rowItem.tagID, text)
                    }
                    Label {
                        objectName: "itemCount"
                        text: rowItem.itemCount
                        Layout.preferredWidth: 48
                        horizontalAlignment: Text.AlignRight
                        color: rowItem.selected ? palette.highlightedText : palette.placeholderText
                    }
                }
                // A click selects (Ctrl toggles), a double click edits the
                // title, a right click opens the row menu.
                MouseArea {
                    anchors.fill: parent
                    enabled: !titleField.activeFocus
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    onClicked: mouse => {
                        table.forceActiveFocus()
                        if (mouse.button === Qt.RightButton) {
                            tab.menuIDs = tab.rowIDs(rowItem.tagID)
                            rowMenu.popup()
                        } else if (mouse.modifiers & Qt.ControlModifier) {
                            tab.model.setSelected(rowItem.tagID, !rowItem.selected)
                        } else {
                            tab.model.selectOnly(rowItem.tagID)
                        }
                    }
                    onDoubleClicked: mouse => {
                        if (mouse.button !== Qt.LeftButton)
                            return
                        titleField.forceActiveFocus()
                        titleField.selectAll()
                    }
                }
            }
        }

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Qt.darker(palette.window, 1.15) }

        // Bottom bar
        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            spacing: 8
            RowLayout {
                spacing: 8
                Button {
                    text: tab.model.mergeButtonTitle
                    enabled: tab.model.selectionCount > 0
                    onClicked: tab.model.openMergeForSelection()
                }
                Button {
                    objectName: "findDuplicatesButton"
                    text: "Find Duplicates…"
                    enabled: tab.model.tagCount >= 2
                    onClicked: tab.model.openDuplicates()
                }
                Item { Layout.fillWidth: true }
                Button {
                    text: "Delete Unused (" + tab.model.unusedCount + ")"
                    enabled: tab.model.unusedCount > 0
                    onClicked: deleteUnusedConfirm.open()
                }
            }
            RowLayout {
                spacing: 8
                Caption {
                    text: tab.model.statusLine
                    elide: Text.ElideRight
                    wrapMode: Text.NoWrap
                    Layout.fillWidth: true
                }
                Label {
                    visible: tab.model.rememberedMerges >= 1
                    text: "<a href='#'>Forget " + tab.model.rememberedMerges
                          + (tab.model.rememberedMerges === 1 ? " Remembered Merge…</a>" : " Remembered Merges…</a>")
                    textFormat: Text.RichText
                    font.pixelSize: 11
                    onLinkActivated: forgetConfirm.open()
                }
            }
        }
    }

    Menu {
        id: rowMenu
        MenuItem {
            text: tab.menuIDs.length === 1 ? "Merge Into…" : "Merge " + tab.menuIDs.length + " Tags…"
            onTriggered: tab.model.openMerge(tab.menuIDs)
        }
        MenuSeparator {}
        MenuItem {
            text: "Delete"
            onTriggered: tab.model.confirmDelete(tab.menuIDs)
        }
    }

    Confirmation {
        id: mergeConfirm
        parent: Overlay.overlay
        actionText: "Merge"
        destructive: false
        onConfirmed: tab.model.confirmPendingMerge()
        onCanceled: tab.model.cancelPendingMerge()
    }
    Confirmation {
        id: deleteConfirm
        parent: Overlay.overlay
        actionText: "Delete"
        onConfirmed: tab.model.deleteTags()
        onCanceled: tab.model.cancelDelete()
    }
    Confirmation {
        id: deleteUnusedConfirm
        parent: Overlay.overlay
        title: tab.model.deleteUnusedTitle()
        message: "Removes every tag that no item uses."
        actionText: "Delete Unused"
        onAboutToShow: title = tab.model.deleteUnusedTitle()
        onConfirmed: tab.model.deleteUnused()
    }
    Confirmation {
        id: forgetConfirm
        parent: Overlay.overlay
        title: tab.model.forgetTitle()
        message: "Merged tags stay merged. Kovi only stops replacing those names when AI suggests them again."
        actionText: "Forget"
        onAboutToShow: title = tab.model.forgetTitle()
        onConfirmed: tab.model.forgetRememberedMerges()
    }

    TagMergeSheet { id: mergeSheet; parent: Overlay.overlay }
    TagDuplicatesSheet { id: duplicatesSheet; parent: Overlay.overlay }

    Connections {
        target: tab.model
        function onMergeQuestion(title, message) {
            mergeConfirm.title = title
            mergeConfirm.message = message
            mergeConfirm.open()
        }
        function onDeleteQuestion(title, message) {
            deleteConfirm.title = title
            deleteConfirm.message = message
            deleteConfirm.open()
        }
        function onMergeSheetOpened(sheet) { mergeSheet.model = sheet; mergeSheet.open() }
        function onDuplicatesSheetOpened(sheet) { duplicatesSheet.model = sheet; duplicatesSheet.open() }
    }
}
