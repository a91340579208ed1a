import QtQuick
import Kovi.Window
import QtQuick.Controls

// The sidebar column: the "All" row, the "Collections" heading with its two
// buttons, the collection rows, and a footer slot under the list for the
// setup checklist card (`checklist`: any item, shown while set).
Rectangle {
    id: side
    required property var window
    readonly property var sidebar: window.collections.sidebar
    property alias checklist: checklistSlot.sourceComponent
    color: Theme.sidebar
    Rectangle { anchors.right: parent.right; width: 1; height: parent.height; color: Theme.separator }

    // The footer: the checklist card under the list, which keeps its place
    // while the list keeps room for a few rows beside it; in a shorter window
    // the card follows the rows, inside the list.
    Loader {
        id: checklistSlot
        parent: side.pinned ? side : checklistInList
        x: side.pinned ? 10 : 0
        y: side.pinned ? side.height - height - 10 : 8
        width: side.width - 20
        active: sourceComponent !== null
    }
    readonly property bool footerShown: checklistSlot.item !== null && checklistSlot.item.visible
    // Worked out after the layout settles (the card's place changes its parent).
    property bool pinned: true
    function placeFooter() { pinned = !footerShown || side.height - checklistSlot.height - 30 >= 200 }
    onHeightChanged: Qt.callLater(placeFooter)
    onFooterShownChanged: Qt.callLater(placeFooter)
    Connections { target: checklistSlot; function onHeightChanged() { Qt.callLater(side.placeFooter) } }

    Flickable {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.topMargin: 12
        anchors.bottomMargin: side.footerShown && side.pinned ? checklistSlot.height + 18 : 0
        contentHeight: column.height + 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        Column {
            id: column
            x: 10
            width: side.width - 20
            spacing: 2

            // All: every clip; a collection dropped here becomes a main collection.
            Rectangle {
                id: allRow
                width: parent.width
                height: 30
                radius: 7
                readonly property bool selected: side.window.collections.selectedCollectionURI === ""
                color: allDrop.containsDrag && allDrop.ok ? Theme.accentWash
                     : selected ? Theme.hairline : (allMouse.containsMouse ? Theme.wash : "transparent")
                Symbol { x: 8; width: 20; window: side.window; name: "square.grid.2x2"; size: 16; color: Theme.accentText; anchors.verticalCenter: parent.verticalCenter }
                Text { x: 36; text: "All"; font.pixelSize: 13; color: Theme.primary; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    anchors.right: parent.right; anchors.rightMargin: 10; anchors.verticalCenter: parent.verticalCenter
                    text: side.sidebar ? side.sidebar.allCount : ""
                    font.pixelSize: 12; color: Theme.secondary
                }
                MouseArea { id: allMouse; anchors.fill: parent; hoverEnabled: true; onClicked: side.sidebar.select("") }
                DropArea {
                    id: allDrop
                    anchors.fill: parent
                    property bool ok: false
                    onEntered: (drag) => { ok = side.sidebar.accepts("all", "", side.sidebar.collectionDrag !== ""); if (!ok) drag.accepted = false }
                    onExited: ok = false
                    onDropped: (drop) => { ok = false; if (side.sidebar.dropCollection("", false)) drop.acceptProposedAction() }
                }
            }

            Item { width: 1; height: 12 }

            // The heading: a collection dropped here becomes a main collection.
            Item {
                width: parent.width
                height: 26
                Text { x: 10; text: "Collections"; font.pixelSize: 11; font.weight: Font.DemiBold; color: Theme.secondary; anchors.verticalCenter: parent.verticalCenter }
                Row {
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 0
                    HeaderButton { symbol: "bolt.fill"; tip: "New Smart Collection"; onClicked: side.sidebar.startNewSmartCollection() }
                    HeaderButton { symbol: "plus"; tip: "New collection"; onClicked: side.sidebar.startNewCollection() }
                }
                DropArea {
                    anchors.fill: parent
                    onEntered: (drag) => { if (!side.sidebar.accepts("heading", "", side.sidebar.collectionDrag !== "")) drag.accepted = false }
                    onDropped: (drop) => { if (side.sidebar.dropCollection("", false)) drop.acceptProposedAction() }
                }
            }

            Repeater {
                model: side.sidebar ? side.sidebar.rows : null
                delegate: CollectionRow {
                    required property var model
                    window: side.window
                    entry: model.rowEntry
                }
            }
            Item {
                id: checklistInList
                width: parent.width
                height: side.pinned ? 0 : checklistSlot.height + 8
            }
        }
    }

    component HeaderButton: AbstractButton {
        id: hb
        property string symbol
        property string tip
        width: 22; height: 22
        hoverEnabled: true
        ToolTip.visible: hovered
        ToolTip.delay: 500
        ToolTip.text: tip
        background: Rectangle { radius: 6; color: hb.hovered ? Theme.fillStrong : "transparent" }
        contentItem: Symbol { window: side.window; name: hb.symbol; size: 14; color: Theme.secondary }
    }
}
