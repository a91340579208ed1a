import QtQuick
import Kovi.Window

// A note's face: the paper of the clip detail laid out 760 points wide and
// scaled down to the card, showing the top of the note.
Item {
    id: card
    property var window: null
    property string title
    property string noteText
    clip: true
    NotePaper {
        width: 760
        height: card.width > 0 ? card.height / Math.max(card.width / 760, 0.01) : card.height
        transformOrigin: Item.TopLeft
        scale: card.width > 0 ? card.width / 760 : 1
        title: card.title
        noteText: card.noteText
        blocks: card.window ? card.window.noteBlocks(card.noteText) : []
    }
}
