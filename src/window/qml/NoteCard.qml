import QtQuick
import Kovi.Window
import "Theme.js" as Theme

// A note's face: the paper of the clip detail laid out 760 points wide and
// scaled down to the card, showing the top of the note.
Item {
    id: card
    property string title
    property string noteText
    clip: true
    Rectangle { anchors.fill: parent; color: "#fffdf6" }
    Item {
        id: paper
        width: 760
        height: card.width > 0 ? card.height / Math.max(card.width / 760, 0.01) : card.height
        transformOrigin: Item.TopLeft
        scale: card.width > 0 ? card.width / 760 : 1
        Column {
            x: 56; y: 48
            width: 760 - 112
            spacing: 22
            Text {
                width: parent.width
                visible: text.length > 0
                text: card.title
                font.pixelSize: 44
                font.weight: Font.DemiBold
                color: Theme.primary
                wrapMode: Text.Wrap
            }
            Text {
                width: parent.width
                text: card.noteText
                font.pixelSize: 32
                lineHeight: 1.25
                color: "#3a3a3c"
                wrapMode: Text.Wrap
            }
        }
    }
}
