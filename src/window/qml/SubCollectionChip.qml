import QtQuick
import Kovi.Window
import QtQuick.Controls

// One sub-collection chip: opens the sub-collection, takes dropped cards,
// drags as a collection, and has the collection menu.
Rectangle {
    id: chip
    required property var window
    required property var modelData
    readonly property var sidebar: window.collections.sidebar
    readonly property bool targeted: drop.containsDrag && drop.ok
    width: row.width + 28
    height: 38
    radius: 10
    color: targeted ? Theme.accent : (mouse.containsMouse ? Theme.controlEdge : Theme.control)
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 8
        Text {
            text: chip.modelData.glyph
            font.family: "Material Design Icons"
            font.pixelSize: 17
            color: chip.targeted ? Theme.onAccent : Theme.collectionColor(chip.modelData.color, Theme.dark)
            anchors.verticalCenter: parent.verticalCenter
        }
        Text { text: chip.modelData.title; font.pixelSize: 14; font.weight: Font.Medium; color: chip.targeted ? Theme.onAccent : Theme.primary; anchors.verticalCenter: parent.verticalCenter }
        Text { text: chip.modelData.count; font.pixelSize: 14; color: chip.targeted ? Theme.onAccent : Theme.secondary; anchors.verticalCenter: parent.verticalCenter }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: Qt.PointingHandCursor
        ToolTip.visible: containsMouse
        ToolTip.delay: 600
        ToolTip.text: chip.modelData.help
        property point pressedAt
        property bool dragging: false
        onPressed: (event) => { pressedAt = Qt.point(event.x, event.y); dragging = false }
        onPositionChanged: (event) => {
            if (!pressed || dragging || !(pressedButtons & Qt.LeftButton))
                return
            if (Math.abs(event.x - pressedAt.x) + Math.abs(event.y - pressedAt.y) > 8) {
                dragging = true
                chip.sidebar.startCollectionDrag(chip.modelData.uri, chip)
            }
        }
        onClicked: (event) => {
            if (event.button === Qt.RightButton) {
                menu.items = chip.sidebar.chipMenu(chip.modelData.uri)
                menu.popup()
            } else if (!dragging) {
                chip.sidebar.select(chip.modelData.uri)
            }
        }
    }
    DropArea {
        id: drop
        anchors.fill: parent
        property bool ok: false
        onEntered: (drag) => { ok = chip.sidebar.accepts("chip", chip.modelData.uri, chip.sidebar.collectionDrag !== ""); if (!ok) drag.accepted = false }
        onExited: ok = false
        onDropped: (dropEvent) => { ok = false; if (chip.sidebar.dropCards(chip.modelData.uri)) dropEvent.acceptProposedAction() }
    }
    ActionMenu {
        id: menu
        window: chip.window
        onTriggered: (action, argument) => chip.sidebar.runMenuAction(action, chip.modelData.uri, argument)
    }
}
