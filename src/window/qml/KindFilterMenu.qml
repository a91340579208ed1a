import QtQuick
import Kovi.Window
import QtQuick.Controls

// The kind filter: shows the current kind and offers All and each kind.
AbstractButton {
    id: menuButton
    required property var window
    // Wide enough for the longest kind, so the toolbar stays put when the kind changes.
    implicitWidth: Math.max(label.implicitWidth + 22, 112)
    implicitHeight: 32
    hoverEnabled: true
    ToolTip.visible: hovered && !menu.visible
    ToolTip.delay: 600
    ToolTip.text: "Filter by type"
    background: Rectangle { radius: 7; color: menuButton.down || menu.visible ? Theme.controlDown : (menuButton.hovered ? Theme.control : "transparent") }
    contentItem: Item {
        Row {
            id: label
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            Symbol { name: menuButton.window.grid.typeFilterSymbol; window: menuButton.window; size: 17; anchors.verticalCenter: parent.verticalCenter }
            Text { text: menuButton.window.grid.typeFilterLabel; font.pixelSize: 13; color: Theme.primary; anchors.verticalCenter: parent.verticalCenter }
            Symbol { name: "chevron.up.chevron.down"; window: menuButton.window; size: 13; color: Theme.secondary; anchors.verticalCenter: parent.verticalCenter }
        }
    }
    onClicked: menu.open()
    Menu {
        id: menu
        y: menuButton.height + 4
        title: "Filter by type"
        Repeater {
            model: menuButton.window.grid.kindOptions
            delegate: MenuItem {
                required property var modelData
                required property int index
                readonly property bool current: menuButton.window.grid.typeFilter === modelData.value
                text: modelData.label
                rightPadding: 12
                onTriggered: menuButton.window.grid.typeFilter = modelData.value
                contentItem: Row {
                    spacing: 10
                    leftPadding: 4
                    Symbol { name: modelData.symbol; window: menuButton.window; size: 16; width: 20; anchors.verticalCenter: parent.verticalCenter }
                    Text { text: modelData.label; font.pixelSize: 13; color: Theme.primary; width: 96; anchors.verticalCenter: parent.verticalCenter }
                    // The current kind is ticked after its name, clear of its symbol.
                    Symbol { name: "checkmark"; window: menuButton.window; size: 14; width: 16; visible: current; anchors.verticalCenter: parent.verticalCenter }
                }
            }
        }
    }
}
