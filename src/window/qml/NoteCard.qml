import QtQuick
import Kovi.Window

// A note's face: the paper of the clip detail laid out paperWidth points
// wide (760, the detail's widest paper) and scaled down to the card, showing
// the top of the note. titleInset keeps the title's start clear of what the
// card draws over its top-leading corner (in the card's points).
Item {
    id: card
    property var window: null
    property string title
    property string noteText
    property real paperWidth: 760
    property real titleInset: 0
    readonly property real paperScale: card.width > 0 ? card.width / card.paperWidth : 1
    clip: true
    NotePaper {
        width: card.paperWidth
        height: card.width > 0 ? card.height / Math.max(card.paperScale, 0.01) : card.height
        transformOrigin: Item.TopLeft
        scale: card.paperScale
        title: card.title
        noteText: card.noteText
        blocks: card.window ? card.window.noteBlocks(card.noteText) : []
        titleInset: Math.max(0, card.titleInset / Math.max(card.paperScale, 0.01) - 36)
    }
}
