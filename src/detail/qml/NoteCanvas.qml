import QtQuick
import QtQuick.Controls
import Kovi.Window as KoviWindow

// A note clip as paper: a title line that can always be typed into, and the
// body in read mode (rendered blocks, clickable tasks) or editing mode (a text
// editor that continues lists on Return). Edits are committed when the editor
// loses focus, on "Done", and when the clip changes or the overlay closes.
Flickable {
    id: canvas
    required property var detail
    required property var chrome
    // The item whose coordinates the window's flight uses (the detail container).
    property Item frameSpace: null
    readonly property bool editing: titleField.activeFocus || editor.activeFocus
    property bool bodyEditing: false
    property string previousDraft: ""
    property string loadedTitle: ""
    contentWidth: width
    contentHeight: paper.height + 136
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    ScrollBar.vertical: ScrollBar {}

    function commitTitle() {
        if (titleField.text !== canvas.loadedTitle)
            canvas.detail.commitTitle(titleField.text)
        canvas.loadedTitle = canvas.detail.title
        titleField.text = canvas.detail.title
    }
    function beginEditing() {
        editor.text = canvas.detail.beginNoteEditing()
        canvas.previousDraft = editor.text
        canvas.bodyEditing = true
        editor.forceActiveFocus()
    }
    function commitDraft() {
        if (titleField.activeFocus)
            commitTitle()
        if (!canvas.bodyEditing || !canvas.detail.isNote)
            return
        canvas.detail.commitNote(editor.text)
    }
    function finishEditing() {
        commitDraft()
        canvas.bodyEditing = false
    }
    function reset() {
        canvas.loadedTitle = canvas.detail.title
        titleField.text = canvas.detail.title
        canvas.bodyEditing = false
        if (canvas.detail.isNote && canvas.detail.note.trim() === "")
            Qt.callLater(canvas.beginEditing) // a new, empty note opens ready for typing
    }
    Connections {
        target: canvas.detail
        function onUriChanged() { canvas.reset() }
        function onClipChanged() {
            if (!titleField.activeFocus) { canvas.loadedTitle = canvas.detail.title; titleField.text = canvas.detail.title }
        }
    }
    Component.onCompleted: reset()

    // Where the paper is, for the window's flight of the note back to its card.
    function reportFrame() {
        if (!canvas.visible || !canvas.detail.isNote || canvas.frameSpace === null)
            return
        const r = paper.mapToItem(canvas.frameSpace, 0, 0, paper.width, paper.height)
        canvas.chrome.noteCanvasFrame = Qt.rect(r.x, r.y, r.width, r.height)
    }
    onContentYChanged: reportFrame()
    onVisibleChanged: reportFrame()
    onXChanged: reportFrame()
    onWidthChanged: reportFrame()

    Rectangle {
        id: paper
        x: 40 + Math.max((canvas.width - 80 - width) / 2, 0)
        y: 96
        width: Math.min(canvas.width - 80, 760)
        height: Math.max(column.implicitHeight + 72, 460)
        radius: 16
        color: KoviWindow.Theme.notePaper
        border.color: KoviWindow.Theme.fill
        onXChanged: canvas.reportFrame()
        onYChanged: canvas.reportFrame()
        onWidthChanged: canvas.reportFrame()
        onHeightChanged: canvas.reportFrame()

        Column {
            id: column
            x: 36; y: 36
            width: paper.width - 72
            spacing: 16
            TextField {
                id: titleField
                objectName: "noteTitleField"
                width: parent.width - 96
                placeholderText: "Title (optional)"
                font.pixelSize: 30
                font.weight: Font.Bold
                background: null
                // Laid out as the flight's and the card's paper lay the title
                // out (a plain line), so that nothing moves when a flight lands.
                leftPadding: 0
                topPadding: 0
                bottomPadding: 0
                color: KoviWindow.Theme.primary
                onAccepted: { canvas.commitTitle(); canvas.beginEditing() }
                // A title wider than its line shows its beginning until it is typed into.
                onTextChanged: if (!activeFocus) cursorPosition = 0
                onActiveFocusChanged: if (!activeFocus) { canvas.commitTitle(); cursorPosition = 0 }
                Keys.onEscapePressed: canvas.forceActiveFocus()
            }
            KoviWindow.NoteBody {
                width: parent.width
                visible: !canvas.bodyEditing
                text: canvas.detail.note
                blocks: canvas.detail.noteBlocks
                onToggleTask: (line) => canvas.detail.toggleTask(line)
            }
            TextArea {
                id: editor
                width: parent.width
                visible: canvas.bodyEditing
                wrapMode: TextEdit.Wrap
                font.pixelSize: 20
                background: null
                leftPadding: 0
                placeholderText: "Write a note\u2026"
                onTextChanged: {
                    if (!canvas.bodyEditing) return
                    const continued = canvas.detail.continueList(text, canvas.previousDraft)
                    if (continued !== text) {
                        const atEnd = cursorPosition >= text.length - 1
                        text = continued
                        if (atEnd) cursorPosition = text.length
                    }
                    canvas.previousDraft = text
                }
                onActiveFocusChanged: if (!activeFocus && canvas.bodyEditing) canvas.finishEditing()
                Keys.onEscapePressed: canvas.forceActiveFocus()
            }
        }

        Button {
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 20
            width: Math.max(implicitWidth, 80)
            text: canvas.bodyEditing ? "Done" : "Edit"
            highlighted: canvas.bodyEditing
            focusPolicy: Qt.NoFocus
            onClicked: canvas.bodyEditing ? canvas.forceActiveFocus() : canvas.beginEditing()
        }
    }
}
