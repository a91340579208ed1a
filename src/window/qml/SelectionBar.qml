import QtQuick
import Kovi.Window
import QtQuick.Controls

// The toolbar's selection bar: the count with Clear, then the bulk actions.
Row {
    id: bar
    required property var window
    spacing: 8
    Text { text: bar.window.selection.count + " selected"; font.pixelSize: 13; color: Theme.primary; anchors.verticalCenter: parent.verticalCenter }
    AbstractButton {
        anchors.verticalCenter: parent.verticalCenter
        contentItem: Text { text: "Clear"; font.pixelSize: 13; color: Theme.secondary }
        onClicked: bar.window.selection.clear()
    }
    Rectangle { width: 1; height: 20; color: Theme.separator; anchors.verticalCenter: parent.verticalCenter }
    ToolbarButton { window: bar.window; symbol: "folder.badge.plus"; tip: "Add selected to a Collection"; onClicked: bar.window.collections.cardActions.fileSelection() }
    ToolbarButton { window: bar.window; symbol: "square.and.arrow.down"; tip: "Download selected as a zip"; onClicked: bar.window.collections.cardActions.exportSelection() }
    ToolbarButton { window: bar.window; symbol: "trash"; tip: "Delete selected"; onClicked: bar.window.collections.cardActions.requestBulkDelete() }
}
