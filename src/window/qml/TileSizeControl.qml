import QtQuick
import Kovi.Window
import QtQuick.Controls

// The tile-size capsule (more tiles, slider, fewer tiles) and the Square Tiles toggle.
Row {
    id: control
    required property var window
    spacing: 8

    Rectangle {
        height: 32
        width: tiles.implicitWidth + 16
        radius: height / 2
        color: Theme.control
        border.color: Theme.controlEdge
        Row {
            id: tiles
            anchors.centerIn: parent
            spacing: 4
            ToolbarButton {
                symbol: "minus"; window: control.window; tip: "More tiles"; symbolSize: 15; implicitWidth: 26; implicitHeight: 26
                enabled: control.window.grid.canShowMoreTiles
                onClicked: control.window.grid.changeColumnCount(+1)
                Accessible.name: "More Tiles"
            }
            Slider {
                id: slider
                width: 110
                anchors.verticalCenter: parent.verticalCenter
                from: 2; to: 8
                value: control.window.grid.tileSliderValue
                onMoved: control.window.grid.tileSliderValue = value
                Connections {
                    target: control.window.grid
                    function onTilesChanged() { slider.value = control.window.grid.tileSliderValue }
                }
            }
            ToolbarButton {
                symbol: "plus"; window: control.window; tip: "Fewer tiles"; symbolSize: 15; implicitWidth: 26; implicitHeight: 26
                enabled: control.window.grid.canShowFewerTiles
                onClicked: control.window.grid.changeColumnCount(-1)
                Accessible.name: "Fewer Tiles"
            }
        }
    }
    ToolbarButton {
        window: control.window
        symbol: control.window.grid.squareTiles ? "square.split.2x2" : "rectangle.3.group"
        tip: "Show thumbnails as squares or in full aspect ratio"
        checkable: true
        checked: control.window.grid.squareTiles
        implicitWidth: 36
        onToggled: control.window.grid.squareTiles = checked
        Accessible.name: "Square Tiles"
    }
}
