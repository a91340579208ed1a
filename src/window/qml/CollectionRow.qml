import QtQuick
import QtQuick.Controls
import "Theme.js" as Theme

// One collection row of the sidebar: icon (or the expand chevron on hover),
// title, badge; a drop target for cards and collections; draggable as a
// collection; its menu on right-click.
Rectangle {
    id: row
    required property var window
    required property var entry
    readonly property var sidebar: window.sidebar
    readonly property bool selected: window.selectedCollectionURI === entry.uri
    readonly property bool highlighted: drop.containsDrag && drop.accepted
    width: parent ? parent.width : 200
    height: 30
    radius: 7
    color: selected ? Qt.rgba(0, 0, 0, 0.09)
         : highlighted ? Qt.rgba(0.04, 0.52, 1, 0.12)
         : (hover.hovered ? Qt.rgba(0, 0, 0, 0.04) : "transparent")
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
            color: row.entry.color !== "" ? row.entry.color : Theme.secondary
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

    // Card drops file the clips; collection drops nest the collection.
    DropArea {
        id: drop
        anchors.fill: parent
        property bool accepted: false
        onEntered: (drag) => {
            accepted = row.sidebar.accepts("row", row.entry.uri, row.sidebar.collectionDrag !== "")
            if (!accepted)
                drag.accepted = false
            else
                hoverExpand.restart()
        }
        onExited: { accepted = false; hoverExpand.stop() }
        onDropped: (dropEvent) => {
            hoverExpand.stop()
            let ok = false
            if (row.sidebar.collectionDrag !== "" && dropEvent.y < row.height / 3) {
                row.sidebar.reorderBefore(row.entry.uri) // the upper edge places it before this row
                ok = true
            } else {
                ok = row.sidebar.collectionDrag !== "" ? row.sidebar.dropCollection(row.entry.uri, true)
                                                       : row.sidebar.dropCards(row.entry.uri)
            }
            accepted = false
            if (ok) dropEvent.acceptProposedAction()
        }
    }
    // A drag held over a collapsed parent opens it.
    Timer {
        id: hoverExpand
        interval: 450
        onTriggered: if (drop.containsDrag && row.entry.hasChildren && !row.entry.isExpanded) row.sidebar.expand(row.entry.uri)
    }

    ActionMenu {
        id: menu
        window: row.window
        onTriggered: (action, argument) => row.sidebar.runMenuAction(action, row.entry.uri, argument)
    }
}
