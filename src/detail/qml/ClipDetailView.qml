import QtQuick
import Kovi.Window as KoviWindow
import QtQuick.Controls
import Kovi.Detail
import Kovi.FirstRun

// The clip detail over the window's grid area: the clip's media (zoomable
// image or GIF, looping video, PDF, or the note as paper) over a blurred
// backdrop, the information panel, previous/next, keys and toasts.
FocusScope {
    id: view
    required property var window       // the library window's model
    property var services: null         // DetailServices
    readonly property var chrome: window.navigator.detailChrome
    readonly property bool mediaHidden: window.navigator.heroVisible && !(window.navigator.heroIsNote && window.navigator.heroReturning)
    readonly property bool armed: !window.navigator.heroVisible || window.navigator.heroLanded
    readonly property bool sheetOpen: collectionSheetOpen || promptSheet.opened || sameLookSheet.opened
                                      || explainer.opened
    readonly property bool editingNote: detail.isNote && noteCanvas.editing
    readonly property real panelReservation: chrome.panelVisible && !editingNote ? 344 : 0
    // For the Regenerate tip: the button it points at, the click, and whether
    // the clip shown is a note (no tip for notes).
    readonly property Item regenerateButton: panel.regenerateButton
    readonly property bool showingNote: detail.isNote
    signal regenerated()

    visible: opacity > 0
    opacity: window.navigator.clipOpen ? 1 : 0
    // Under a card flying in, the detail shows nothing until it has landed, so
    // it is there at once: were it still fading in when the card lands late
    // (a slow frame before it was bound), the landing would show it faded.
    Behavior on opacity {
        enabled: !(view.window.navigator.heroVisible && view.window.navigator.heroLanded)
        NumberAnimation { duration: 220 }
    }
    focus: window.navigator.clipOpen
    onVisibleChanged: if (visible) forceActiveFocus()

    ClipDetailModel {
        id: detail
        services: view.services
        chrome: view.chrome
        hoverPlayback: view.window.hoverPlayback
        uri: view.chrome.currentClipID
        sequence: view.window.navigator.openClipURI !== "" ? view.window.navigator.detailSequence() : []
        onToast: (text, symbol) => toast.show(text)
        onClipAboutToChange: view.commitDrafts()
    }

    // Typed text is kept when the clip changes or the overlay closes.
    function commitDrafts() { noteCanvas.commitDraft(); panel.commitDrafts() }
    readonly property bool open: window.navigator.clipOpen
    onOpenChanged: if (!open) commitDrafts()

    function textEditing() {
        const item = Window.activeFocusItem
        return item !== null && item.cursorPosition !== undefined
    }
    function deleteShown() {
        if (detail.deleteClip()) {
            if (view.window.toast)
                view.window.toast.show("Deleted card")
            view.window.navigator.closeDetail()
        }
    }

    Keys.onPressed: (event) => {
        const blocked = view.sheetOpen || view.textEditing()
        if (!blocked && event.key === Qt.Key_Space && event.modifiers === Qt.NoModifier && media.playPauseVideo()) {
            event.accepted = true
            return
        }
        // Ctrl with plus, minus or 0 zooms the picture, as in an image viewer.
        if (!blocked && (event.modifiers & Qt.ControlModifier)) {
            const zoomed = (event.key === Qt.Key_Plus || event.key === Qt.Key_Equal) ? media.zoomBy(0.5)
                         : event.key === Qt.Key_Minus ? media.zoomBy(-0.5)
                         : event.key === Qt.Key_0 ? media.resetZoom() : false
            if (zoomed) {
                event.accepted = true
                return
            }
        }
        const action = detail.keyAction(event.key, event.modifiers, blocked)
        if (action === ClipDetailModel.Copy) detail.copy()
        else if (action === ClipDetailModel.Close) view.window.navigator.closeDetail()
        else if (action === ClipDetailModel.Previous) detail.navigate(-1)
        else if (action === ClipDetailModel.Next) detail.navigate(1)
        else return
        event.accepted = true
    }

    // Backdrop: the first palette colour, the card image blurred, a light scrim.
    Item {
        anchors.fill: parent
        opacity: view.armed ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 200 } }
        clip: true
        Rectangle {
            anchors.fill: parent
            color: detail.palette.length > 0 ? detail.palette[0].color : KoviWindow.Theme.mediaPanel
        }
        // Blurred on the image loader's thread, so no frame runs a blur.
        Image {
            anchors.fill: parent
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            cache: false
            smooth: true
            sourceSize: Qt.size(64, 64)
            opacity: 0.45
            visible: status === Image.Ready
            source: detail.found && !detail.isNote ? view.window.imageSource(detail.uri, "backdrop") : ""
        }
        Rectangle { anchors.fill: parent; color: KoviWindow.Theme.background; opacity: 0.5 }
    }
    MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; onWheel: (w) => w.accepted = true; onClicked: view.forceActiveFocus() }

    Text {
        anchors.centerIn: parent
        visible: !detail.found && view.window.navigator.clipOpen
        text: "Clip not found"
        font.pixelSize: 17
        color: KoviWindow.Theme.secondary
    }

    Item {
        id: mediaArea
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: Math.max(parent.width - view.panelReservation, 1)
        Behavior on width { NumberAnimation { duration: 250; easing.type: Easing.OutCubic } }
        visible: detail.found

        MediaPane {
            id: media
            anchors.fill: parent
            visible: !detail.isNote
            opacity: view.mediaHidden ? 0 : 1
            detail: detail
            window: view.window
            chrome: view.chrome
        }
        NoteCanvas {
            id: noteCanvas
            anchors.fill: parent
            visible: detail.isNote
            // Shown once the flying card has landed, hidden while one flies back.
            opacity: view.window.navigator.heroVisible ? 0 : 1
            scale: view.armed || view.mediaHidden ? 1 : 0.96
            detail: detail
            chrome: view.chrome
            frameSpace: view
        }
    }

    // Previous / next.
    Rectangle {
        visible: detail.sequence.length >= 2 && detail.found
        opacity: view.armed ? 1 : 0
        anchors.horizontalCenter: mediaArea.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 14
        width: navRow.implicitWidth + 12
        height: 42
        radius: height / 2
        color: KoviWindow.Theme.pill
        border.color: KoviWindow.Theme.hairline
        Row {
            id: navRow
            anchors.centerIn: parent
            spacing: 4
            Repeater {
                model: [{ symbol: "chevron.left", step: -1 }, { symbol: "chevron.right", step: 1 }]
                delegate: AbstractButton {
                    required property var modelData
                    width: 44; height: 30
                    enabled: modelData.step < 0 ? detail.hasPrevious : detail.hasNext
                    onClicked: detail.navigate(modelData.step)
                    contentItem: Glyph { name: modelData.symbol; size: 22; color: parent.enabled ? KoviWindow.Theme.primary : KoviWindow.Theme.tertiary }
                    background: Rectangle { radius: 15; color: parent.hovered && parent.enabled ? KoviWindow.Theme.fill : "transparent" }
                }
            }
        }
    }

    // The tagging tip above the panel's Regenerate button, drawn by the caller.
    property Component regenerateTip: null
    Loader {
        active: panel.visible && view.regenerateTip !== null
        sourceComponent: view.regenerateTip
        visible: item !== null && item.showing === true
        x: panel.x + 10
        width: panel.width - 20
        y: panel.y + panel.height - 62 - (item ? item.implicitHeight : 0) - 8
        z: 3
    }

    InfoPanel {
        id: panel
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: parent.right
        width: 320
        visible: detail.found && view.chrome.panelVisible && !view.editingNote
        opacity: view.armed ? 1 : 0
        detail: detail
        onDeleteRequested: view.deleteShown()
        onRegenerated: view.regenerated()
        // The window's collection sheet files the clip: existing collections
        // to tick (nested ones too) or a new one with its colour and icon.
        onCollectionPickerRequested: if (view.window.collections.collectionSheet) view.window.collections.collectionSheet.openFiling([detail.uri], "detail")
        onSameLookRequested: {
            if (detail.explainerSeen("sameVibe")) { sameLookSheet.open(); return }
            detail.setExplainerSeen("sameVibe")
            explainer.show("sameVibe")
        }
        onPromptRequested: {
            if (detail.explainerSeen("getPrompt")) { promptSheet.open(); return }
            detail.setExplainerSeen("getPrompt")
            explainer.show("getPrompt")
        }
    }

    // The panel coming back takes the keyboard from the note editor.
    Connections {
        target: view.chrome
        function onPanelVisibleChanged() { if (view.chrome.panelVisible) view.forceActiveFocus() }
    }

    // Whatever took the keyboard from the open detail (a sheet, a menu, a
    // dialog, another window) gives it back when it goes: the keyboard left
    // on the window itself comes back to the detail.
    function reclaimKeyboard() {
        const item = Window.activeFocusItem
        if (view.open && !view.sheetOpen && Window.active
                && (item === null || item === Window.contentItem || item === Window.window.contentItem))
            view.forceActiveFocus()
    }
    Connections {
        target: view.Window.window
        enabled: view.open
        function onActiveFocusItemChanged() { Qt.callLater(view.reclaimKeyboard) }
    }

    readonly property bool collectionSheetOpen: window.collections.collectionSheet !== null && window.collections.collectionSheet.open
    onCollectionSheetOpenChanged: if (!collectionSheetOpen && window.navigator.clipOpen) view.forceActiveFocus()
    PromptSheet { id: promptSheet; detail: detail; onClosed: view.forceActiveFocus() }
    SameLookSheet {
        id: sameLookSheet
        detail: detail
        window: view.window
        onClosed: view.forceActiveFocus()
        onSelected: (uri) => { sameLookSheet.close(); detail.openClip(uri) }
    }
    // The first-use explainers of Same Look and Get Prompt.
    FeatureExplainerModal {
        id: explainer
        property string which: ""
        function show(kind) { which = kind; open() }
        readonly property bool sameLook: which === "sameVibe"
        symbolName: sameLook ? "rectangle.3.group" : "wand.and.stars"
        title: sameLook ? "Same Look" : "Turn images into prompts"
        summary: sameLook ? "You already know the look you are after. Find the saves that feel like this one:"
                          : "Love how this one looks? Take it with you."
        points: sameLook ? [{symbol: "sun.max", text: "Matches the light"},
                            {symbol: "paintpalette", text: "Matches the palette"},
                            {symbol: "rectangle.3.group", text: "Matches the composition"}]
                         : [{symbol: "photo", text: "The subject, in plain words"},
                            {symbol: "wand.and.stars", text: "The style and the light"},
                            {symbol: "paintpalette", text: "The palette it is built from"}]
        buttonTitle: "OK"
        onContinued: { if (which === "getPrompt") promptSheet.open() }
        onClosed: view.forceActiveFocus()
    }

    // One toast at the bottom edge for 2 s. It keeps its words while it fades
    // out, and is not drawn at all while hidden, so it never shows empty.
    Rectangle {
        id: toast
        objectName: "detailToast"
        property string text: ""
        // The words drawn: the last toast's, until the next one.
        property string shown: ""
        onTextChanged: if (text !== "") shown = text
        function show(message) {
            if (message === "")
                return
            if (message === text && toastTimer.running)
                return // the same toast again ends with the first one
            text = message
            toastTimer.restart()
        }
        anchors.horizontalCenter: mediaArea.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: text !== "" ? 70 : 40
        Behavior on anchors.bottomMargin { NumberAnimation { duration: 200 } }
        opacity: text !== "" ? 1 : 0
        visible: opacity > 0 && shown !== ""
        Behavior on opacity { NumberAnimation { duration: 200 } }
        z: 10
        height: 38
        width: toastRow.implicitWidth + 32
        radius: height / 2
        color: KoviWindow.Theme.pill
        border.color: KoviWindow.Theme.fillStrong
        Row {
            id: toastRow
            anchors.centerIn: parent
            spacing: 8
            Glyph { name: "checkmark.circle"; size: 17; anchors.verticalCenter: parent.verticalCenter }
            Text { objectName: "detailToastText"; text: toast.shown; font.pixelSize: 13; color: KoviWindow.Theme.primary; anchors.verticalCenter: parent.verticalCenter }
        }
        Timer { id: toastTimer; interval: 2000; onTriggered: toast.text = "" }
    }
}
