import QtQuick
import Kovi.Window as KoviWindow
import QtQuick.Controls
import Qt5Compat.GraphicalEffects

// The information panel beside the media: title (click to rename) with the
// AI title offer, date, source, summary, note field, colours, Same Look and
// Get Prompt, tags, collections; the action bar stays at the bottom.
Rectangle {
    id: panel
    required property var detail
    signal deleteRequested()
    signal collectionPickerRequested()
    signal sameLookRequested()
    signal promptRequested()
    signal regenerated()
    readonly property Item regenerateButton: actionBar.regenerateButton
    color: KoviWindow.Theme.pill
    Rectangle { width: 1; height: parent.height; color: KoviWindow.Theme.fillStrong }

    property bool editingTitle: false
    property bool addingTag: false
    property string copiedHex: ""

    // The note field's draft goes to the clip when the clip changes or the overlay closes.
    function commitDrafts() {
        if (noteField.activeFocus)
            panel.detail.commitNote(noteField.text)
        if (panel.editingTitle && titleField.activeFocus)
            panel.detail.commitTitle(titleField.text)
    }
    function reset() {
        editingTitle = false
        addingTag = false
        copiedHex = ""
        noteField.text = panel.detail.note
    }
    Connections {
        target: panel.detail
        function onUriChanged() { panel.reset() }
        // Edits made elsewhere show while the field is not being typed into.
        function onClipChanged() { if (!noteField.activeFocus) noteField.text = panel.detail.note }
    }
    Component.onCompleted: reset()

    Flickable {
        id: scroller
        anchors.top: parent.top
        // Full screen keeps more room above the first section.
        anchors.topMargin: Window.window && Window.window.visibility === Window.FullScreen ? 44 : 20
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: actionBar.top
        contentHeight: sectionsColumn.implicitHeight + 18
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: sectionsColumn
            x: 18
            width: scroller.width - 36
            spacing: 16

            // Title and the AI title offer.
            Column {
                width: parent.width - 38
                spacing: 8
                Text {
                    width: parent.width
                    visible: !panel.editingTitle
                    text: panel.detail.displayTitle !== "" ? panel.detail.displayTitle : "Untitled"
                    color: panel.detail.displayTitle !== "" ? KoviWindow.Theme.primary : KoviWindow.Theme.secondary
                    font.pixelSize: 20
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                    MouseArea {
                        anchors.fill: parent
                        hoverEnabled: true
                        ToolTip.visible: containsMouse
                        ToolTip.delay: 800
                        ToolTip.text: "Click to rename"
                        onClicked: {
                            titleField.text = panel.detail.title
                            panel.editingTitle = true
                            titleField.forceActiveFocus()
                        }
                    }
                }
                TextArea {
                    id: titleField
                    width: parent.width
                    visible: panel.editingTitle
                    placeholderText: "Untitled"
                    wrapMode: TextEdit.Wrap
                    font.pixelSize: 20
                    font.weight: Font.DemiBold
                    leftPadding: 0
                    background: null
                    Keys.onReturnPressed: panel.forceActiveFocus()
                    Keys.onEnterPressed: panel.forceActiveFocus()
                    Keys.onEscapePressed: { panel.editingTitle = false; panel.forceActiveFocus() }
                    onActiveFocusChanged: {
                        if (activeFocus || !panel.editingTitle) return
                        panel.detail.commitTitle(text)
                        panel.editingTitle = false
                    }
                }
                Button {
                    visible: panel.detail.aiTitleOffer !== ""
                    text: "Use AI title: " + panel.detail.aiTitleOffer
                    font.pixelSize: 11
                    focusPolicy: Qt.NoFocus
                    ToolTip.visible: hovered
                    ToolTip.delay: 800
                    ToolTip.text: "Replace the generic title with an AI suggestion"
                    onClicked: panel.detail.acceptAITitle()
                }
            }

            Text { text: panel.detail.dateText; font.pixelSize: 13; color: KoviWindow.Theme.secondary }

            Column {
                visible: !!panel.detail.sections.source
                spacing: 6
                width: parent.width
                PanelCaption { text: "Source" }
                Button {
                    width: Math.min(implicitWidth, parent.width)
                    focusPolicy: Qt.NoFocus
                    ToolTip.visible: hovered
                    ToolTip.delay: 800
                    ToolTip.text: panel.detail.sourceText
                    onClicked: Qt.openUrlExternally(panel.detail.sourceText)
                    leftPadding: 12
                    rightPadding: 12
                    topPadding: 6
                    bottomPadding: 6
                    // A bordered capsule.
                    background: Rectangle {
                        radius: height / 2
                        color: parent.down ? KoviWindow.Theme.fillStrong : (parent.hovered ? KoviWindow.Theme.fill : KoviWindow.Theme.wash)
                        border.color: KoviWindow.Theme.line
                    }
                    contentItem: Row {
                        spacing: 6
                        // The site's icon once cached, else the link symbol.
                        Item {
                            width: 14; height: 14
                            anchors.verticalCenter: parent.verticalCenter
                            Image {
                                id: favicon
                                anchors.fill: parent
                                source: panel.detail.faviconURL
                                sourceSize: Qt.size(28, 28)
                                fillMode: Image.PreserveAspectFit
                                smooth: true
                                mipmap: true
                                cache: false
                                visible: false
                            }
                            OpacityMask {
                                anchors.fill: parent
                                source: favicon
                                maskSource: Rectangle { width: 14; height: 14; radius: 3 }
                                visible: favicon.status === Image.Ready
                            }
                            Glyph { name: "link"; size: 14; anchors.centerIn: parent; visible: favicon.status !== Image.Ready }
                        }
                        Text {
                            color: KoviWindow.Theme.secondary
                            text: panel.detail.sourceLabel
                            elide: Text.ElideMiddle
                            width: Math.min(implicitWidth, panel.width - 90)
                            font.pixelSize: 13
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                }
            }

            Column {
                visible: !!panel.detail.sections.summary
                spacing: 6
                width: parent.width
                PanelCaption { text: "Summary" }
                Text { width: parent.width; text: panel.detail.summary; textFormat: Text.PlainText; wrapMode: Text.Wrap; font.pixelSize: 13; color: KoviWindow.Theme.primary }
            }

            Column {
                visible: !!panel.detail.sections.noteField
                spacing: 8
                width: parent.width
                PanelCaption { text: "Note" }
                TextArea {
                    id: noteField
                    width: parent.width
                    placeholderText: "Add a note\u2026"
                    wrapMode: TextEdit.Wrap
                    font.pixelSize: 13
                    padding: 10
                    background: Rectangle { radius: 10; color: KoviWindow.Theme.fill }
                    Keys.onEscapePressed: panel.forceActiveFocus()
                    onActiveFocusChanged: {
                        if (activeFocus) { text = panel.detail.beginNoteEditing(); return }
                        panel.detail.commitNote(text)
                    }
                }
            }

            Column {
                visible: !!panel.detail.sections.colours
                spacing: 8
                width: parent.width
                Row {
                    spacing: 6
                    PanelCaption { text: "Colors" }
                    Text {
                        text: "\u00B7 copied " + panel.copiedHex
                        opacity: panel.copiedHex !== "" ? 1 : 0
                        Behavior on opacity { NumberAnimation { duration: 150 } }
                        font.pixelSize: 11
                        color: KoviWindow.Theme.secondary
                    }
                }
                Flow {
                    width: parent.width
                    spacing: 8
                    Repeater {
                        model: panel.detail.palette
                        delegate: AbstractButton {
                            required property var modelData
                            width: 26; height: 26
                            focusPolicy: Qt.NoFocus
                            ToolTip.visible: hovered
                            ToolTip.delay: 600
                            ToolTip.text: modelData.hex
                            background: Rectangle { radius: 13; color: modelData.color; border.color: KoviWindow.Theme.fillStrong }
                            onClicked: {
                                panel.detail.copyText(modelData.hex)
                                panel.copiedHex = modelData.hex
                                hexTimer.hex = modelData.hex
                                hexTimer.restart()
                            }
                        }
                    }
                }
                Timer { id: hexTimer; property string hex; interval: 1500; onTriggered: if (panel.copiedHex === hex) panel.copiedHex = "" }
            }

            Row {
                visible: !!panel.detail.sections.sameLook || !!panel.detail.sections.getPrompt
                width: parent.width
                spacing: 8
                PanelButton {
                    visible: !!panel.detail.sections.sameLook
                    width: (parent.width - (panel.detail.sections.getPrompt ? 8 : 0)) / (panel.detail.sections.getPrompt ? 2 : 1)
                    text: "Same Look"
                    symbol: "photo.on.rectangle.angled"
                    onClicked: panel.sameLookRequested()
                }
                PanelButton {
                    visible: !!panel.detail.sections.getPrompt
                    width: (parent.width - (panel.detail.sections.sameLook ? 8 : 0)) / (panel.detail.sections.sameLook ? 2 : 1)
                    text: "Get Prompt"
                    symbol: "wand.and.stars"
                    ToolTip.visible: hovered
                    ToolTip.delay: 800
                    ToolTip.text: "Describe this image as a prompt for an AI image generator"
                    onClicked: panel.promptRequested()
                }
            }

            Column {
                spacing: 8
                width: parent.width
                PanelCaption { text: "Tags" }
                Flow {
                    width: parent.width
                    spacing: 8
                    Repeater {
                        model: panel.detail.tags
                        delegate: Chip {
                            required property string modelData
                            prefix: "#"
                            label: modelData
                            removeLabel: "Remove tag " + modelData
                            onRemoveClicked: panel.detail.removeTag(modelData)
                        }
                    }
                    AddChip { visible: !panel.addingTag; onClicked: { panel.addingTag = true; Qt.callLater(() => tagField.forceActiveFocus()) } }
                    Rectangle {
                        visible: panel.addingTag
                        width: 100; height: 26; radius: 13
                        color: KoviWindow.Theme.fill
                        TextInput {
                            id: tagField
                            anchors.fill: parent
                            anchors.leftMargin: 12
                            anchors.rightMargin: 8
                            verticalAlignment: TextInput.AlignVCenter
                            font.pixelSize: 12
                            clip: true
                            Text { visible: !parent.text; text: "tag"; color: KoviWindow.Theme.secondary; font.pixelSize: 12; anchors.verticalCenter: parent.verticalCenter }
                            onAccepted: { panel.detail.addTag(text); text = ""; panel.addingTag = false }
                            Keys.onEscapePressed: { text = ""; panel.addingTag = false; panel.forceActiveFocus() }
                        }
                    }
                }
            }

            Column {
                spacing: 8
                width: parent.width
                PanelCaption { text: "Collections" }
                Flow {
                    width: parent.width
                    spacing: 8
                    Repeater {
                        model: panel.detail.collections
                        delegate: Chip {
                            required property var modelData
                            label: modelData.title
                            glyph: modelData.glyph
                            dotColor: KoviWindow.Theme.collectionColor(String(modelData.color), KoviWindow.Theme.dark)
                            removeLabel: "Remove from " + (modelData.title !== "" ? modelData.title : "collection")
                            onRemoveClicked: panel.detail.removeFromCollection(modelData.uri)
                        }
                    }
                    AddChip { onClicked: panel.collectionPickerRequested() }
                }
            }
        }
    }

    ActionBar {
        id: actionBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        detail: panel.detail
        onDeleteRequested: panel.deleteRequested()
        onRegenerated: panel.regenerated()
    }
}
