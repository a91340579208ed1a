import QtQuick
import Kovi.Window

// One glyph of the symbol font, by the symbol name the window uses.
Text {
    id: symbol
    property string name
    property var window: null
    property real size: 16
    text: window ? window.glyph(name) : ""
    font.family: "Material Design Icons"
    font.pixelSize: size
    color: Theme.primary
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
}
