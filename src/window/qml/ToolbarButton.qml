import QtQuick
import Kovi.Window
import QtQuick.Controls

// A borderless toolbar button showing one symbol (and optional text).
AbstractButton {
    id: button
    property string symbol
    property var window: null
    property string tip
    // A menu this button opens: its tip stays hidden while the menu shows.
    property var menu: null
    property real symbolSize: 18
    // From the symbol's and the text's own widths, which a hidden button keeps
    // (its row lays out only what shows): a toolbar works out what fits from it.
    implicitWidth: Math.max(32, glyph.implicitWidth + (text.length > 0 ? row.spacing + label.implicitWidth : 0) + 16)
    implicitHeight: 32
    hoverEnabled: true
    ToolTip.visible: hovered && tip.length > 0 && !(menu && menu.visible)
    ToolTip.delay: 600
    ToolTip.text: tip
    background: Rectangle {
        radius: 7
        color: button.down ? Theme.controlDown : (button.hovered || button.checked ? Theme.control : "transparent")
    }
    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            // Disabled, in the disabled text colour (3:1, where a faded symbol would not read).
            Symbol {
                id: glyph
                name: button.symbol; window: button.window; size: button.symbolSize; anchors.verticalCenter: parent.verticalCenter
                color: button.enabled ? Theme.primary : Theme.tertiary
            }
            Text {
                id: label
                visible: button.text.length > 0
                text: button.text
                font.pixelSize: 13
                color: button.enabled ? Theme.primary : Theme.tertiary
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
