import QtQuick
import Kovi.Window as KoviWindow

// One glyph of the symbol font, by the symbol name the detail uses.
Text {
    property string name
    property real size: 16
    readonly property var codes: ({
        "doc.on.doc": 0xF18F, "link": 0xF337, "arrow.down.to.line": 0xF1DA, "arrow.clockwise": 0xF450,
        "trash": 0xF1C0, "chevron.left": 0xF141, "chevron.right": 0xF142, "wand.and.stars": 0xF068,
        "sparkles": 0xF068, "pencil": 0xF3EB, "checkmark": 0xF12C, "square": 0xF131,
        "checkmark.square.fill": 0xF132, "xmark": 0xF156, "plus": 0xF415, "paintpalette": 0xF3D8,
        "photo.on.rectangle.angled": 0xF2F9, "exclamationmark.triangle": 0xF5D6, "sun.max": 0xF5A8,
        "rectangle.3.group": 0xF56E, "photo": 0xF2E9, "checkmark.circle": 0xF5E1, "number": 0xF423,
        "folder": 0xF24B, "icloud.slash": 0xF164, "exclamationmark.icloud": 0xF5D6
    })
    text: codes[name] !== undefined ? String.fromCodePoint(codes[name]) : ""
    font.family: "Material Design Icons"
    font.pixelSize: size
    color: KoviWindow.Theme.primary
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
}
