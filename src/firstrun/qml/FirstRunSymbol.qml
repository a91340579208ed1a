import QtQuick

// A symbol of the first-run views by its symbol name, drawn from the
// Material Design Icons font.
Text {
    property string name
    property real size: 16

    readonly property var glyphs: ({
        "lock.fill": "\uf33e", "sparkles": "\uf068", "magnifyingglass": "\uf349",
        "chevron.left": "\uf141", "chevron.up": "\uf143", "chevron.down": "\uf140",
        "checkmark.circle.fill": "\uf5e0", "checkmark": "\uf12c", "puzzlepiece.extension": "\uf431",
        "brain": "\uf61a", "square.and.arrow.down": "\uf1da", "square.and.arrow.up": "\uf497",
        "checklist": "\uf139", "globe": "\uf59f", "circle.dotted": "\uf43d", "icloud": "\uf163",
        "arrow.triangle.2.circlepath.icloud": "\uf63f",
        "bolt.fill": "\uf241", "xmark": "\uf156", "lightbulb": "\uf336",
        "hand.raised": "\uf2c7", "slider.horizontal.3": "\uf62e", "photo": "\uf2e9",
        "wand.and.stars": "\uf068", "paintpalette": "\uf3d8", "sun.max": "\uf5a8", "rectangle.3.group": "\uf574"
    })

    text: glyphs[name] || ""
    font.family: "Material Design Icons"
    font.pixelSize: size
    verticalAlignment: Text.AlignVCenter
    horizontalAlignment: Text.AlignHCenter
}
