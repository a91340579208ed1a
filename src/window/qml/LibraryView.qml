import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtQuick.Dialogs
import Kovi.Window
import Qt5Compat.GraphicalEffects
import "FlightTiming.js" as FlightTiming

// The library window's content: the sidebar column, the toolbar row and the
// grid area with its empty state, status overlay, detail and hero flight.
Item {
    id: root
    property var services: null
    readonly property alias model: win
    // The clip detail drawn over the grid area (none when not given).
    property Component detailComponent: null

    LibraryWindowModel { id: win; services: root.services }

    // Whether the window has shown its first frame: the detail, the previewer
    // and the sheets, which nobody sees at first, are made after it. A window
    // that does not say counts as shown.
    readonly property bool windowShown: Window.window !== null && Window.window.firstFrameShown !== false
    // The opening of a clip shows its detail once this window has drawn the flight's start.
    readonly property var hostWindow: Window.window
    onHostWindowChanged: win.navigator.followWindow(hostWindow)
    Component.onCompleted: win.navigator.followWindow(hostWindow)

    // Soon after the window is up, what a flight and the detail draw (the
    // grid drawn into a layer, blended and scaled; a card rounded by a mask;
    // the detail's picture, backdrop and chrome, at rest and faded) is drawn
    // under the background: the graphics driver makes its shaders then, not
    // on the first click, and nothing on screen changes. A frame already under way
    // may be swapped first without it, so warming ends with the second frame
    // swapped after it began. It is drawn in parts, each for two frames
    // (`warmStage`), so that no frame holds all of the compiling; no part
    // begins from a press in the grid area (most often the start of a click
    // that opens a card) until a moment after it ends and the grid is back
    // at rest, so that flights and the detail find the driver free.
    // The grid is drawn into the layer as it is then: it waits for cards,
    // whose drawing into a layer is compiled apart from their drawing into
    // the window, and draws them again in a later part, once their pictures
    // have come; an empty library warms once its first cards come.
    property bool warmingLayers: false
    property bool layersWarmed: false
    property int warmSwaps: 0
    property int warmStage: 0
    readonly property bool layersWarmable: GraphicsInfo.api !== GraphicsInfo.Software
    onWarmingLayersChanged: { warmSwaps = 0; warmStage = 0 }
    Timer {
        interval: 150
        running: root.windowShown && root.layersWarmable && root.hostWindow !== null && !root.layersWarmed
                 && win.grid.clipCount > 0
        onTriggered: {
            root.layersWarmed = true
            root.warmingLayers = true
        }
    }
    readonly property bool warmingNow: warmingLayers && win.navigator.gridMode && !win.navigator.heroVisible
                                       && !gridPress.active && !pointerStill.running
    // Running until a moment after a press or a drag in the grid area.
    Timer { id: pointerStill; interval: 400 }
    // Where the pressed pointer was last seen: a point sent again where it
    // was is not a move.
    property point pointerSeenAt: Qt.point(-1, -1)
    function pointerSeen(at) {
        if (at.x === pointerSeenAt.x && at.y === pointerSeenAt.y)
            return
        pointerSeenAt = at
        pointerStill.restart()
    }
    onWarmingNowChanged: if (warmingNow) { warmSwaps = 0; hostWindow.update() }
    Connections {
        target: root.warmingNow ? root.hostWindow : null
        function onFrameSwapped() {
            if (++root.warmSwaps >= 2) {
                root.warmSwaps = 0
                if (++root.warmStage >= warmup.stageCount) {
                    root.warmingLayers = false
                    return
                }
            }
            root.hostWindow.update()
        }
    }
    // Clipped as the grid area clips the flight and the detail: a clipped
    // draw is a pipeline of its own, compiled apart from the unclipped one.
    Item {
        anchors.fill: parent
        clip: true
        visible: root.warmingNow
        FlightWarmup {
            id: warmup
            layered: zoomed
            stage: root.warmStage
            active: root.warmingLayers
            pictureSource: active ? win.memoryImageSource(grid.anyCardURI()) : ""
            clearSource: active ? win.memoryImageSource("") : ""
            opaqueSources: active ? [win.warmingImageSource(18, 14), win.warmingImageSource(1100, 14)] : []
            onVideoOutputMade: (videoSink, semiPlanar) => win.showWarmingVideoFrame(videoSink, semiPlanar)
        }
    }
    Rectangle { anchors.fill: parent; color: Theme.background }

    // Tips drawn by the caller: `addMenuTip` as a popover under the Add
    // button, `gridTip` above the grid (at most 640 wide). Each shows while
    // its item's `showing` is true.
    property Component addMenuTip: null
    property Component gridTip: null
    // The add menu's "Link…": the caller shows its Add Link sheet.
    signal addLinkRequested()

    function runAddMenu(action) {
        if (action === "chooseFiles")
            chooser.open()
        else if (action === "addLink")
            root.addLinkRequested()
        else if (action === "note")
            win.imports.createNote()
    }

    // The sidebar column; `sidebarChecklist` shows a card at its top (the setup checklist).
    property alias sidebarChecklist: sidebar.checklist
    Sidebar {
        id: sidebar
        window: win
        width: 240
        anchors.top: parent.top
        anchors.bottom: parent.bottom
    }

    Item {
        id: content
        anchors.left: sidebar.right
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom

        // The toolbar row: grid items in grid mode, the detail toolbar while a clip is open.
        Rectangle {
            id: toolbar
            objectName: "toolbar"
            anchors.left: parent.left
            anchors.right: parent.right
            height: 52
            color: Theme.toolbar
            z: 4
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.separator }
            Item {
                id: gridItems
                anchors.fill: parent
                visible: win.navigator.gridMode
                // What folds as the row narrows, each once the one before has:
                // the search field into a magnifier (below), the selection bar
                // into a menu, then the tile-size controls into one.
                readonly property real room: width - leading.anchors.leftMargin - trailing.anchors.rightMargin
                readonly property real magnifierRoom: searchSlot.anchors.leftMargin + searchButton.implicitWidth + searchSlot.anchors.rightMargin
                readonly property real trailingRest: (collectionActions.visible ? collectionActions.implicitWidth + trailing.spacing : 0)
                                                     + addButton.implicitWidth
                readonly property real selectionRoom: selectionBar.visible ? selectionBar.unfoldedWidth + trailing.spacing : 0
                readonly property real foldedSelectionRoom: selectionBar.visible ? selectionBar.foldedWidth + trailing.spacing : 0
                readonly property real unfoldedLeading: kindFilter.implicitWidth + leading.spacing + tileSize.unfoldedWidth
                readonly property bool foldSelection: unfoldedLeading + magnifierRoom + selectionRoom + trailingRest > room
                readonly property bool foldTiles: foldSelection && unfoldedLeading + magnifierRoom + foldedSelectionRoom + trailingRest > room
                Row {
                    id: leading
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 10
                    // Under the search field while it is open over them.
                    opacity: searchSlot.expanded ? 0 : 1
                    enabled: !searchSlot.expanded
                    KindFilterMenu { id: kindFilter; window: win }
                    TileSizeControl { id: tileSize; window: win; folded: gridItems.foldTiles }
                }
                // The search field; where the row has no room for it, a
                // magnifier that opens it over the row's leading controls.
                Item {
                    id: searchSlot
                    readonly property bool roomy: width >= 180
                    property bool expanded: false
                    // The field rests centred in the room it has without the
                    // selection bar: the bar appearing narrows it from the
                    // right and leaves its left edge where it was.
                    readonly property real selectionRoom: selectionBar.visible ? selectionBar.width + trailing.spacing : 0
                    readonly property real restWidth: Math.min(440, width + selectionRoom)
                    readonly property real restX: x + (width + selectionRoom - restWidth) / 2
                    anchors.left: leading.right
                    anchors.right: trailing.left
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    height: parent.height
                    ToolbarButton {
                        id: searchButton
                        window: win
                        visible: !searchSlot.roomy && !searchSlot.expanded
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: "magnifyingglass"
                        tip: "Search"
                        Accessible.name: "Search"
                        // A search in force shows on the button.
                        checked: !!win.search && (win.search.text.length > 0 || win.search.tokens.count > 0)
                        onClicked: { searchSlot.expanded = true; searchField.focusInput() }
                    }
                }
                SearchField {
                    id: searchField
                    window: win
                    visible: searchSlot.roomy || searchSlot.expanded
                    z: 1
                    anchors.verticalCenter: parent.verticalCenter
                    x: searchSlot.roomy ? Math.max(searchSlot.x, Math.min(searchSlot.restX, searchSlot.x + searchSlot.width - Math.min(180, searchSlot.width))) : 12
                    width: searchSlot.roomy ? Math.min(searchSlot.restWidth, searchSlot.x + searchSlot.width - x) : searchSlot.x + searchSlot.width - 12
                    onActiveFocusChanged: if (!activeFocus) searchSlot.expanded = false
                }
                Row {
                    id: trailing
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    SelectionBar { id: selectionBar; window: win; visible: win.selection.count > 0; folded: gridItems.foldSelection; anchors.verticalCenter: parent.verticalCenter }
                    // The collection's menu, once its header has scrolled away.
                    ToolbarButton {
                        id: collectionActions
                        window: win
                        visible: win.collections.collectionHeaderHidden && win.collections.selectedCollectionURI !== ""
                        symbol: "ellipsis"
                        symbolSize: 20
                        tip: "Collection actions"
                        menu: toolbarCollectionMenu
                        Accessible.name: "Collection actions"
                        onClicked: {
                            toolbarCollectionMenu.items = win.collections.sidebar.headerMenu()
                            toolbarCollectionMenu.popup(collectionActions, 0, collectionActions.height + 4)
                        }
                        ActionMenu {
                            id: toolbarCollectionMenu
                            window: win
                            onTriggered: (action, argument) => win.collections.sidebar.runMenuAction(action, win.collections.selectedCollectionURI, argument)
                        }
                    }
                    // The add menu: files, a link (the caller's sheet) or a new note.
                    ToolbarButton {
                        id: addButton
                        window: win
                        symbol: "plus"
                        text: "Add"
                        tip: "Add a card"
                        menu: addMenu
                        onClicked: {
                            addMenu.items = win.imports.addMenuItems()
                            addMenu.popup(addButton, 0, addButton.height + 4)
                        }
                        ActionMenu {
                            id: addMenu
                            window: win
                            onTriggered: (action) => root.runAddMenu(action)
                        }
                    }
                }
            }
            DetailToolbar {
                anchors.fill: parent
                visible: !win.navigator.gridMode
                window: win
            }
        }

        Item {
            id: gridArea
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: toolbar.bottom
            anchors.bottom: parent.bottom
            clip: true

            Item {
                id: zoomed
                anchors.fill: parent
                layer.enabled: win.navigator.gridZoomed || scale !== 1
                transformOrigin: Item.Center
                // 0 at rest, 1 zoomed away behind the detail; moved on the
                // flight's clock, so both leave their start on one frame.
                property real zoom: 0
                property real fade: 0
                transform: Scale {
                    origin.x: gridArea.width * win.navigator.gridZoomAnchor.x
                    origin.y: gridArea.height * win.navigator.gridZoomAnchor.y
                    xScale: 1 + 0.14 * zoomed.zoom
                    yScale: xScale
                }
                opacity: 1 - fade
                NumberAnimation { id: zoomAnimation; target: zoomed; property: "zoom"; easing.type: Easing.OutCubic }
                NumberAnimation { id: fadeAnimation; target: zoomed; property: "fade"; easing.type: Easing.OutCubic }
                function follow() {
                    const to = win.navigator.gridZoomed ? 1 : 0
                    FlightTiming.start(zoomAnimation, zoomed, "zoom", to, 420)
                    FlightTiming.start(fadeAnimation, zoomed, "fade", to, 380)
                }
                Connections {
                    target: win.navigator
                    function onHeroChanged() { zoomed.follow() }
                }
                Component.onCompleted: {
                    zoom = fade = win.navigator.gridZoomed ? 1 : 0
                }
                // The grid's tip and the collection header sit in the grid's
                // top margin and scroll with it; the header reports its bottom
                // edge, which hides it once it has gone under the grid's top.
                Item {
                    id: gridTipSlot
                    readonly property bool shown: gridTipLoader.item !== null && gridTipLoader.item.showing === true
                    width: Math.min(640, parent.width)
                    x: (parent.width - width) / 2
                    y: -grid.contentY - grid.topMargin
                    height: shown ? gridTipLoader.item.implicitHeight + 10 : 0
                    Loader {
                        id: gridTipLoader
                        x: 16; y: 10
                        width: parent.width - 32
                        sourceComponent: root.gridTip
                    }
                }
                CollectionHeader {
                    id: collectionHeader
                    window: win
                    width: parent.width
                    y: gridTipSlot.y + gridTipSlot.height
                    onYChanged: win.collections.collectionHeaderMoved(y + height, 0)
                    onHeightChanged: win.collections.collectionHeaderMoved(y + height, 0)
                }
                MasonryGrid {
                    id: grid
                    anchors.fill: parent
                    topMargin: gridTipSlot.height + collectionHeader.height
                    window: win
                    // A new header (another collection, chips appearing) starts in sight.
                    onTopMarginChanged: contentY = -topMargin
                    Connections {
                        target: win.collections
                        function onSelectedCollectionChanged() { grid.contentY = -grid.topMargin }
                    }
                    // So does another kind.
                    Connections {
                        target: win.grid
                        function onTypeFilterChanged() { grid.contentY = -grid.topMargin }
                    }
                }
                EmptyStateView { anchors.fill: parent; anchors.topMargin: grid.topMargin; window: win; visible: win.grid.gridEmpty }
                Rectangle {
                    anchors.top: parent.top
                    width: parent.width
                    height: 28
                    gradient: Gradient {
                        GradientStop { position: 0; color: Theme.background }
                        GradientStop { position: 1; color: Qt.rgba(Theme.background.r, Theme.background.g, Theme.background.b, 0) }
                    }
                    opacity: grid.contentY + grid.topMargin > 2 ? 1 : 0
                }
            }

            WindowDropArea {
                anchors.fill: parent
                window: win
            }

            // The clip detail, made after the first frame in the time between frames.
            Loader {
                anchors.fill: parent
                z: 1
                active: root.windowShown
                asynchronous: true
                sourceComponent: root.detailComponent
            }
            HeroOverlay { window: win }

            // A press in the grid area, seen without being taken from the cards.
            Item {
                anchors.fill: parent
                z: 10
                PointHandler {
                    id: gridPress
                    acceptedButtons: Qt.LeftButton
                    onPointChanged: root.pointerSeen(point.scenePosition)
                }
            }

            StatusOverlay {
                window: win
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 28
                z: 5
            }
        }
    }

    EmptyStateChooser { id: chooser; window: win }

    // The add button's popover tip, its arrow pointing up at the button.
    Item {
        id: addTipPopover
        readonly property bool shown: addTipLoader.item !== null && addTipLoader.item.showing === true
        visible: shown && win.navigator.gridMode
        z: 15
        width: 340
        height: addTipLoader.height + 8
        // The Add button's centre; re-read when the window or the toolbar's row changes.
        readonly property real anchorX: root.width + trailing.width > 0 ? addButton.mapToItem(root, addButton.width / 2, 0).x : 0
        x: Math.min(root.width - width - 8, anchorX - width + 40)
        y: toolbar.height + 2
        Canvas {
            id: arrow
            width: 16; height: 8
            x: addTipPopover.anchorX - addTipPopover.x - width / 2
            readonly property color fill: Theme.sheet
            onFillChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                ctx.fillStyle = Theme.sheet
                ctx.strokeStyle = Theme.separator
                ctx.beginPath()
                ctx.moveTo(0, 8); ctx.lineTo(8, 0); ctx.lineTo(16, 8)
                ctx.fill(); ctx.stroke()
            }
        }
        Loader {
            id: addTipLoader
            y: 7
            width: parent.width
            sourceComponent: root.addMenuTip
        }
    }

    // The previewer, sheets and dialogs: hidden at first, so made after the
    // first frame, in the time between frames. The previewer is named by its
    // file, so that its media modules load only then.
    Loader {
        anchors.fill: parent
        z: 20
        active: root.windowShown
        asynchronous: true
        Component.onCompleted: setSource("QuickLook.qml", { window: win })
    }
    FileDialog {
        id: zipDialog
        title: "Save Collection as ZIP"
        fileMode: FileDialog.SaveFile
        acceptLabel: "Save"
        nameFilters: ["ZIP archives (*.zip)"]
        onAccepted: win.collections.saveZip(selectedFile)
        onRejected: win.collections.cancelZip()
    }
    Connections {
        target: win.collections
        function onZipSaveRequested(proposedName, folder) {
            zipDialog.currentFolder = folder
            zipDialog.selectedFile = folder + "/" + encodeURIComponent(proposedName)
            zipDialog.open()
        }
    }
    Loader {
        active: root.windowShown
        asynchronous: true
        sourceComponent: Item {
            CollectionSheetView { window: win }
            SmartCollectionSheetView { window: win }
            ConfirmDialog {
                visible: win.collections.sidebar !== null && win.collections.sidebar.deleteDialogOpen
                title: win.collections.sidebar ? (win.collections.sidebar.deleteDialog.title || "") : ""
                message: win.collections.sidebar ? (win.collections.sidebar.deleteDialog.message || "") : ""
                buttons: win.collections.sidebar ? (win.collections.sidebar.deleteDialog.buttons || []) : []
                onAnswered: (answer) => win.collections.sidebar.answerDelete(answer)
            }
            ConfirmDialog {
                visible: win.collections.cardActions !== null && win.collections.cardActions.confirmBulkDelete
                title: win.collections.cardActions ? win.collections.cardActions.bulkDeleteTitle : ""
                buttons: win.collections.cardActions ? [{ text: win.collections.cardActions.bulkDeleteButton, role: "destructive", answer: "delete" },
                                            { text: "Cancel", role: "cancel", answer: "cancel" }] : []
                onAnswered: (answer) => win.collections.cardActions.answerBulkDelete(answer === "delete")
            }
        }
    }

    Shortcut {
        sequence: "Ctrl+N"
        enabled: !(win.collections.collectionSheet && win.collections.collectionSheet.open) && !(win.collections.smartCollectionSheet && win.collections.smartCollectionSheet.open)
        onActivated: win.imports.createNote()
    }

    // Space opens the previewer for the hovered (or the one selected) card
    // when nothing else in the window has the keyboard.
    Shortcut {
        sequence: "Space"
        enabled: win.navigator.gridMode && win.navigator.quickLookURI === "" && !(win.collections.collectionSheet && win.collections.collectionSheet.open) && !(win.collections.smartCollectionSheet && win.collections.smartCollectionSheet.open)
                 && !(root.Window.activeFocusItem && root.Window.activeFocusItem.hasOwnProperty("cursorPosition"))
        onActivated: win.navigator.quickLookFromKey()
    }
}
