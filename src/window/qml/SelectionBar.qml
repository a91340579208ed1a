import QtQuick
import Kovi.Window
import QtQuick.Controls

// The toolbar's selection bar: the count with Clear, then the bulk actions;
// folded (where the toolbar has no room for them), one button showing the
// count whose menu holds the actions and Clear.
Row {
    id: bar
    required property var window
    property bool folded: false
    // Its widths unfolded and folded, whether it shows so or not.
    readonly property real foldedWidth: foldedButton.implicitWidth
    readonly property real unfoldedWidth: count.implicitWidth + clear.implicitWidth + divider.width + fileButton.implicitWidth
                                          + zipButton.implicitWidth + deleteButton.implicitWidth + 5 * spacing
    spacing: 8
    Text { id: count; visible: !bar.folded; text: bar.window.selection.count + " selected"; font.pixelSize: 13; color: Theme.primary; anchors.verticalCenter: parent.verticalCenter }
    AbstractButton {
        id: clear
        visible: !bar.folded
        anchors.verticalCenter: parent.verticalCenter
        contentItem: Text { text: "Clear"; font.pixelSize: 13; color: Theme.secondary }
        onClicked: bar.window.selection.clear()
    }
    Rectangle { id: divider; visible: !bar.folded; width: 1; height: 20; color: Theme.separator; anchors.verticalCenter: parent.verticalCenter }
    ToolbarButton { id: fileButton; visible: !bar.folded; window: bar.window; symbol: "folder.badge.plus"; tip: "Add selected to a Collection"; onClicked: bar.window.collections.cardActions.fileSelection() }
    ToolbarButton { id: zipButton; visible: !bar.folded; window: bar.window; symbol: "square.and.arrow.down"; tip: "Download selected as a zip"; onClicked: bar.window.collections.cardActions.exportSelection() }
    ToolbarButton { id: deleteButton; visible: !bar.folded; window: bar.window; symbol: "trash"; tip: "Delete selected"; onClicked: bar.window.collections.cardActions.requestBulkDelete() }
    ToolbarButton {
        id: foldedButton
        visible: bar.folded
        window: bar.window
        symbol: "checkmark.circle"
        text: bar.window.selection.count
        tip: bar.window.selection.count + " selected"
        menu: foldedMenu
        Accessible.name: tip
        onClicked: {
            foldedMenu.items = [
                { text: "Add to a Collection…", symbol: "folder.badge.plus", action: "file" },
                { text: "Download as a Zip", symbol: "square.and.arrow.down", action: "zip" },
                { text: "Delete…", symbol: "trash", action: "delete", destructive: true },
                { divider: true },
                { text: "Clear Selection", symbol: "xmark", action: "clear" }
            ]
            foldedMenu.popup(foldedButton, 0, foldedButton.height + 4)
        }
        ActionMenu {
            id: foldedMenu
            window: bar.window
            onTriggered: (action) => {
                const actions = bar.window.collections.cardActions
                if (action === "file")
                    actions.fileSelection()
                else if (action === "zip")
                    actions.exportSelection()
                else if (action === "delete")
                    actions.requestBulkDelete()
                else if (action === "clear")
                    bar.window.selection.clear()
            }
        }
    }
}
