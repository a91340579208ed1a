import QtQuick
import Kovi.Window
import QtQuick.Controls

// The tile-size capsule (more tiles, slider, fewer tiles) and the Square
// Tiles toggle; folded (where the toolbar has no room for them), one button
// whose menu holds the same three.
Row {
    id: control
    required property var window
    property bool folded: false
    // Its width unfolded, whether it shows so or not.
    readonly property real unfoldedWidth: capsule.width + spacing + squareTiles.implicitWidth
    spacing: 8

    Rectangle {
        id: capsule
        visible: !control.folded
        height: 32
        width: more.implicitWidth + slider.width + fewer.implicitWidth + 2 * tiles.spacing + 16
        radius: height / 2
        color: Theme.control
        border.color: Theme.controlEdge
        Row {
            id: tiles
            anchors.centerIn: parent
            spacing: 4
            ToolbarButton {
                id: more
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
                id: fewer
                symbol: "plus"; window: control.window; tip: "Fewer tiles"; symbolSize: 15; implicitWidth: 26; implicitHeight: 26
                enabled: control.window.grid.canShowFewerTiles
                onClicked: control.window.grid.changeColumnCount(-1)
                Accessible.name: "Fewer Tiles"
            }
        }
    }
    ToolbarButton {
        id: squareTiles
        visible: !control.folded
        window: control.window
        symbol: control.window.grid.squareTiles ? "square.split.2x2" : "rectangle.3.group"
        tip: "Show thumbnails as squares or in full aspect ratio"
        checkable: true
        checked: control.window.grid.squareTiles
        implicitWidth: 36
        onToggled: control.window.grid.squareTiles = checked
        Accessible.name: "Square Tiles"
    }
    ToolbarButton {
        id: foldedButton
        visible: control.folded
        window: control.window
        symbol: "slider.horizontal.3"
        tip: "Tile size"
        menu: foldedMenu
        Accessible.name: "Tile Size"
        onClicked: {
            const grid = control.window.grid
            foldedMenu.items = [
                { text: "More Tiles", symbol: "minus", action: "more", enabled: grid.canShowMoreTiles },
                { text: "Fewer Tiles", symbol: "plus", action: "fewer", enabled: grid.canShowFewerTiles },
                { divider: true },
                { text: "Square Tiles", symbol: grid.squareTiles ? "checkmark" : "", action: "square" }
            ]
            foldedMenu.popup(foldedButton, 0, foldedButton.height + 4)
        }
        ActionMenu {
            id: foldedMenu
            window: control.window
            onTriggered: (action) => {
                if (action === "more")
                    control.window.grid.changeColumnCount(+1)
                else if (action === "fewer")
                    control.window.grid.changeColumnCount(-1)
                else if (action === "square")
                    control.window.grid.squareTiles = !control.window.grid.squareTiles
            }
        }
    }
}
