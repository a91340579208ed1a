import QtQuick

// A symbol by the name the views use, drawn from the Material Design Icons font.
Text {
    id: symbol
    property string name
    property real size: 16

    readonly property var glyphs: ({
        "gearshape": "\uf493", "cylinder.split.1x2": "\uf1b8", "tag": "\uf4f9", "globe": "\uf1e7",
        "sparkles": "\uf068", "tray.and.arrow.down": "\uf1da", "photo.badge.arrow.down": "\uf2eb",
        "bookmark": "\uf0c0", "camera.viewfinder": "\uf104", "cursorarrow.rays": "\uf1b5",
        "doc.on.clipboard": "\uf14d", "square.and.arrow.up": "\uf497", "terminal": "\uf18d",
        "menubar.rectangle": "\uf35c", "magnifyingglass": "\uf349", "xmark.circle.fill": "\uf159",
        "xmark": "\uf156", "exclamationmark.triangle": "\uf026", "envelope": "\uf1ee",
        "hand.raised": "\uf498", "doc.text": "\uf219", "checkmark.icloud": "\uf160",
        "checkmark.circle": "\uf5e0", "arrow.up.doc": "\uf207", "folder": "\uf24b",
        "bolt": "\uf241", "key": "\uf306", "arrow.clockwise": "\uf450", "chevron.down": "\uf140",
        "checkmark": "\uf12c", "checkmark.circle.fill": "\uf5e0", "checkmark.seal.fill": "\uf5e0",
        "arrow.down.circle": "\uf1da", "arrow.down.circle.fill": "\uf1da", "lock.fill": "\uf33e",
        "desktopcomputer": "\uf1c4"
    })

    text: glyphs[name] || ""
    font.family: "Material Design Icons"
    font.pixelSize: size
    verticalAlignment: Text.AlignVCenter
    horizontalAlignment: Text.AlignHCenter
}
