import QtQuick
import QtQuick.Controls
import Kovi.Window

// A note's text as drawn on paper: one block of text, or when a line is a
// bullet or a task, one row per line with checkboxes (clickable when
// interactive), with its inline markdown drawn (NoteText). The detail's
// paper and the grid's note cards draw it.
Column {
    id: body
    property string text: ""
    property var blocks: []          // from the model: {kind, text, done}
    property real fontSize: 20
    property bool interactive: true
    signal toggleTask(int line)
    spacing: 6

    Text {
        width: body.width
        visible: body.text.trim() === ""
        text: "Write a note\u2026"
        font.pixelSize: body.fontSize
        color: Theme.secondary
    }
    Text {
        width: body.width
        visible: body.text.trim() !== "" && body.blocks.length === 0
        text: NoteText.markup(body.text)
        textFormat: Text.StyledText
        wrapMode: Text.Wrap
        font.pixelSize: body.fontSize
        color: Theme.primary
    }
    Repeater {
        model: body.blocks
        delegate: Row {
            required property var modelData
            required property int index
            width: body.width
            spacing: 10
            Text {
                visible: modelData.kind === "bullet"
                text: "\u2022"
                font.pixelSize: body.fontSize
                color: Theme.secondary
            }
            AbstractButton {
                visible: modelData.kind === "task"
                width: box.implicitWidth
                height: box.implicitHeight
                enabled: body.interactive
                onClicked: body.toggleTask(index)
                // The symbol font's "checkbox-marked" and "checkbox-blank-outline".
                contentItem: Text {
                    id: box
                    text: String.fromCodePoint(modelData.done ? 0xF132 : 0xF131)
                    font.family: "Material Design Icons"
                    font.pixelSize: body.fontSize + 2
                    color: modelData.done ? Theme.accentText : Theme.secondary
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
            Text {
                width: body.width - x
                text: NoteText.markup(modelData.text)
                textFormat: Text.StyledText
                wrapMode: Text.Wrap
                font.pixelSize: body.fontSize
                font.strikeout: modelData.kind === "task" && modelData.done
                color: modelData.kind === "task" && modelData.done ? Theme.secondary : Theme.primary
            }
        }
    }
}
