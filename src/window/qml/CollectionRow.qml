import QtQuick
import Kovi.Window
import QtQuick.Controls

// One collection row of the sidebar: icon (or the expand chevron on hover),
// title, badge; a drop target for cards and collections; draggable as a
// collection; its menu on right-click.
Rectangle {
    id: row
    required property var window
    required property var entry
    readonly property var sidebar: window.collections.sidebar
    readonly property bool selected: window.collections.selectedCollectionURI === entry.uri
    readonly property bool highlighted: drop.containsDrag && drop.accepted
    width: parent ? parent.width : 200
    height: 30
    radius: 7
    color: selected ? Theme.hairline
         : highlighted ? Theme.accentWash
         : (hover.hovered ? Theme.wash : "transparent")
    border.width: highlighted ? 1 : 0
    border.color: Theme.accent
    // Hover over the whole row, whichever child has the pointer.
    HoverHandler { id: hover }

    Item {
        id: iconBox
        x: 8 + (row.entry.isChild ? 16 : 0)
        width: 20; height: 20
        anchors.verticalCenter: parent.verticalCenter
        Text {
            anchors.centerIn: parent
            text: row.entry.glyph
            font.family: "Material Design Icons"
            font.pixelSize: row.entry.isChild ? 15 : 17
            color: Theme.collectionColor(row.entry.color, Theme.dark)
            opacity: row.entry.hasChildren && hover.hovered ? 0 : 1
        }
        Text {
            visible: row.entry.hasChildren
            anchors.centerIn: parent
            text: row.window.glyph("chevron.right")
            font.family: "Material Design Icons"
            font.pixelSize: 16
            color: Theme.secondary
            rotation: row.entry.isExpanded ? 90 : 0
            Behavior on rotation { NumberAnimation { duration: 180; easing.type: Easing.InOutQuad } }
            opacity: hover.hovered ? 1 : 0
        }
        MouseArea {
            anchors.fill: parent
            enabled: row.entry.hasChildren && hover.hovered
            onClicked: row.sidebar.toggleExpanded(row.entry.uri)
            ToolTip.visible: enabled && containsMouse
            ToolTip.text: row.entry.isExpanded ? "Collapse sub-collections" : "Show sub-collections"
            hoverEnabled: true
        }
    }
    Text {
        anchors.left: iconBox.right
        anchors.leftMargin: 8
        anchors.right: badge.left
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        text: row.entry.title
        font.pixelSize: 13
        color: Theme.primary
        elide: Text.ElideRight
    }
    Row {
        id: badge
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text { text: row.entry.badge; font.pixelSize: 12; color: Theme.secondary; anchors.verticalCenter: parent.verticalCenter }
        Text {
            visible: row.entry.smart
            text: row.window.glyph("bolt.fill")
            font.family: "Material Design Icons"
            font.pixelSize: 12
            color: Theme.secondary
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        z: -1
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        property point pressedAt
        property bool dragging: false
        onPressed: (event) => { pressedAt = Qt.point(event.x, event.y); dragging = false }
        onPositionChanged: (event) => {
            if (!pressed || dragging || !(pressedButtons & Qt.LeftButton))
                return
            if (Math.abs(event.x - pressedAt.x) + Math.abs(event.y - pressedAt.y) > 8) {
                dragging = true
                row.sidebar.startCollectionDrag(row.entry.uri, row)
            }
        }
        onClicked: (event) => {
            if (event.button === Qt.RightButton) {
                menu.items = row.sidebar.rowMenu(row.entry.uri)
                menu.popup()
            } else if (!dragging) {
                row.sidebar.select(row.entry.uri)
            }
        }
    }

    // Card drops file the clips. A collection dragged from another row
    // reorders between rows (the insertion line) and nests on a row (the
    // highlight); the model decides which from the pointer's height.
    // It reaches 1 px past the row's edges, so the gap between two rows
    // still places before or after one of them.
    DropArea {
        id: drop
        anchors.fill: parent
        anchors.topMargin: -1
        anchors.bottomMargin: -1
        property string placement: ""
        readonly property bool accepted: placement === "onto"
        function place(y) {
            placement = row.sidebar.rowDropPlacement(row.entry.uri, y + drop.y, row.height, row.sidebar.collectionDrag !== "")
        }
        onEntered: (drag) => {
            place(drag.y)
            if (placement === "")
                drag.accepted = false
        }
        onAcceptedChanged: accepted ? hoverExpand.restart() : hoverExpand.stop()
        onPositionChanged: (drag) => place(drag.y)
        onExited: { placement = ""; hoverExpand.stop() }
        onDropped: (dropEvent) => {
            hoverExpand.stop()
            const ok = row.sidebar.dropOnRow(row.entry.uri, dropEvent.y + drop.y, row.height, row.sidebar.collectionDrag !== "")
            placement = ""
            if (ok) dropEvent.acceptProposedAction()
        }
    }
    // The insertion line of a reorder, on the row's upper or lower edge.
    Item {
        visible: drop.placement === "before" || drop.placement === "after"
        x: iconBox.x
        width: row.width - x - 4
        height: 6
        y: drop.placement === "before" ? -height / 2 : row.height - height / 2
        z: 2
        Rectangle {
            width: 6; height: 6; radius: 3
            color: "transparent"
            border.width: 1.5
            border.color: Theme.accent
        }
        Rectangle { x: 6; width: parent.width - 6; height: 2; radius: 1; color: Theme.accent; anchors.verticalCenter: parent.verticalCenter }
    }
    // A drag held over a collapsed parent opens it.
    Timer {
        id: hoverExpand
        interval: 450
        onTriggered: if (drop.containsDrag && drop.accepted && row.entry.hasChildren && !row.entry.isExpanded) row.sidebar.expand(row.entry.uri)
    }

    ActionMenu {
        id: menu
        window: row.window
        onTriggered: (action, argument) => row.sidebar.runMenuAction(action, row.entry.uri, argument)
    }
}
