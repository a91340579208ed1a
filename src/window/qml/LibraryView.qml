import QtQuick
import QtQuick.Controls
import Kovi.Window
import "Theme.js" as Theme

// The library window's content: the sidebar column, the toolbar row and the
// grid area with its empty state, status overlay, detail and hero flight.
Item {
    id: root
    property var services: null
    readonly property alias model: win
    // The clip detail drawn over the grid area; a simple stand-in when none is given.
    property Component detailComponent: null

    LibraryWindowModel { id: win; services: root.services }

    Rectangle { anchors.fill: parent; color: Theme.background }

    // The sidebar column (collections and their actions arrive with the sidebar work).
    Rectangle {
        id: sidebar
        width: 224
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        color: Theme.sidebar
        Rectangle { anchors.right: parent.right; width: 1; height: parent.height; color: Theme.separator }
        Column {
            x: 10; y: 16
            width: parent.width - 20
            spacing: 2
            Text { x: 10; text: "Library"; font.pixelSize: 11; font.weight: Font.DemiBold; color: Theme.secondary; bottomPadding: 4 }
            SidebarRow {
                window: win
                symbol: "square.grid.2x2"
                title: "All"
                count: win.clipCount
                selected: win.selectedCollectionURI === ""
                onClicked: win.selectCollection("")
            }
            Item { width: 1; height: 14; visible: win.collections.length > 0 }
            Text { x: 10; visible: win.collections.length > 0; text: "Collections"; font.pixelSize: 11; font.weight: Font.DemiBold; color: Theme.secondary; bottomPadding: 4 }
            Repeater {
                model: win.collections
                delegate: SidebarRow {
                    required property var modelData
                    window: win
                    symbol: "folder"
                    symbolColor: modelData.color
                    title: modelData.title
                    indent: modelData.depth * 16
                    selected: win.selectedCollectionURI === modelData.uri
                    onClicked: win.selectCollection(modelData.uri)
                }
            }
        }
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
            anchors.left: parent.left
            anchors.right: parent.right
            height: 52
            color: Theme.toolbar
            z: 4
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.separator }
            Item {
                anchors.fill: parent
                visible: win.gridMode
                Row {
                    id: leading
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 10
                    KindFilterMenu { window: win }
                    TileSizeControl { window: win }
                }
                Item {
                    id: searchSlot
                    anchors.left: leading.right
                    anchors.right: trailing.left
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    height: parent.height
                    SearchField {
                        window: win
                        anchors.centerIn: parent
                        width: Math.min(440, parent.width)
                        visible: width > 140
                    }
                }
                Row {
                    id: trailing
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    Text {
                        visible: win.selectionCount > 0
                        anchors.verticalCenter: parent.verticalCenter
                        text: win.selectionCount + " selected"
                        font.pixelSize: 13; color: Theme.secondary
                    }
                    ToolbarButton {
                        window: win
                        symbol: "plus"
                        text: "Add"
                        tip: "Add images or videos"
                        onClicked: chooser.open()
                    }
                }
            }
            DetailToolbar {
                anchors.fill: parent
                visible: !win.gridMode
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
                layer.enabled: win.gridZoomed || scale !== 1
                transformOrigin: Item.Center
                transform: Scale {
                    origin.x: gridArea.width * win.gridZoomAnchor.x
                    origin.y: gridArea.height * win.gridZoomAnchor.y
                    xScale: win.gridZoomed ? 1.14 : 1
                    yScale: xScale
                    Behavior on xScale { NumberAnimation { duration: 420; easing.type: Easing.OutCubic } }
                }
                opacity: win.gridZoomed ? 0 : 1
                Behavior on opacity { NumberAnimation { duration: 380; easing.type: Easing.OutCubic } }
                MasonryGrid { id: grid; anchors.fill: parent; window: win }
                EmptyStateView { anchors.fill: parent; window: win; visible: win.gridEmpty }
                Rectangle {
                    anchors.top: parent.top
                    width: parent.width
                    height: 28
                    gradient: Gradient {
                        GradientStop { position: 0; color: Theme.background }
                        GradientStop { position: 1; color: Qt.rgba(0.96, 0.96, 0.97, 0) }
                    }
                    opacity: grid.contentY > 2 ? 1 : 0
                }
            }

            DropArea {
                anchors.fill: parent
                keys: ["text/uri-list"]
                onDropped: (drop) => {
                    if (win.draggingClipID() !== "") return
                    win.importFiles(drop.urls)
                    drop.acceptProposedAction()
                }
            }

            Loader {
                anchors.fill: parent
                z: 1
                sourceComponent: root.detailComponent ? root.detailComponent : placeholderDetail
                Component { id: placeholderDetail; DetailPlaceholder { window: win } }
            }
            HeroOverlay { window: win }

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
}
