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
        "bolt.fill": "\uf241", "xmark": "\uf156", "lightbulb": "\uf336"
    })

    text: glyphs[name] || ""
    font.family: "Material Design Icons"
    font.pixelSize: size
    verticalAlignment: Text.AlignVCenter
    horizontalAlignment: Text.AlignHCenter
}
