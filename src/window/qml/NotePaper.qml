import QtQuick
import Kovi.Window

// A note as a picture of its paper: the detail's paper, read-only (title
// line and body with checkboxes that cannot be ticked), filling its frame.
Rectangle {
    id: paper
    property string title
    property string noteText
    property var blocks: []
    // Room left of the title (the card's selection checkbox sits there).
    property real titleInset: 0
    color: Theme.notePaper
    Column {
        x: 36; y: 36
        width: paper.width - 72
        spacing: 16
        Text {
            width: parent.width
            leftPadding: paper.titleInset
            text: paper.title.trim() === "" ? "Title (optional)" : paper.title
            font.pixelSize: 30
            font.weight: Font.Bold
            color: paper.title.trim() === "" ? Theme.secondary : Theme.primary
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        NoteBody {
            width: parent.width
            text: paper.noteText
            blocks: paper.blocks
            interactive: false
        }
    }
}
