import QtQuick
import Kovi.Window

// One card of the grid: the clip's media clipped to a rounded rectangle, a
// ring for hover and selection, the selection checkbox, the kind badge, the
// shimmer while the clip is analysed; a click opens the clip, a drag carries
// it out of the window.
Item {
    id: cell
    required property var window
    required property string uri
    required property real cardX
    required property real cardY
    required property real cardWidth
    required property real cardHeight
    required property int kind
    required property string badge
    required property string title
    required property string noteText
    required property string videoPath
    required property string gifPath
    required property url gridSource
    required property url microSource
    required property bool drawnCard
    required property bool selected
    required property bool hidden
    required property bool analysing
    property bool animateMoves: false
    // The grid is scrolling: hover videos and GIFs wait until it rests.
    property bool scrolling: false
    // The scroll has carried the card out of view behind it.
    property bool leftBehind: false
    // The grid's shared hover-video player.
    property var hoverVideo: null
    // Set by the checkbox (not bound to it: the checkbox exists only while the card is hovered).
    property bool checkboxHovered: false
    readonly property bool hovering: mouse.containsMouse || checkboxHovered

    x: cardX
    y: cardY
    width: cardWidth
    height: cardHeight
    opacity: hidden ? 0 : 1
    Behavior on x { enabled: cell.animateMoves; SpringAnimation { spring: 4.5; damping: 0.42; epsilon: 0.5 } }
    Behavior on y { enabled: cell.animateMoves; SpringAnimation { spring: 4.5; damping: 0.42; epsilon: 0.5 } }
    Behavior on width { enabled: cell.animateMoves; NumberAnimation { duration: 300; easing.type: Easing.OutCubic } }
    Behavior on height { enabled: cell.animateMoves; NumberAnimation { duration: 300; easing.type: Easing.OutCubic } }

    onHoveringChanged: cell.window.selection.cardHovered(cell.uri, hovering)
    // The cell can be handed another card (cells are reused while scrolling).
    onUriChanged: if (hovering) cell.window.selection.cardHovered(cell.uri, true)

    Item {
        id: face
        anchors.fill: parent
        Rectangle { anchors.fill: parent; color: Theme.card }
        CardMedia {
            anchors.fill: parent
            cardWidth: cell.cardWidth
            cardHeight: cell.cardHeight
            window: cell.window
            uri: cell.uri
            kind: cell.kind
            title: cell.title
            noteText: cell.noteText
            videoPath: cell.videoPath
            gifPath: cell.gifPath
            gridSource: cell.gridSource
            microSource: cell.microSource
            drawnCard: cell.drawnCard
            hovering: cell.hovering && !cell.scrolling
            hoverVideo: cell.hoverVideo
            pictureWanted: !cell.leftBehind
        }
        Loader {
            anchors.fill: parent
            active: cell.analysing
            sourceComponent: Shimmer { paused: cell.window.navigator.heroVisible }
        }
    }

    // The rounded corners: a ring in the grid's background colour whose inner
    // edge is the card's rounded outline, covering the face's square corners.
    // It is drawn with the other rectangles in one batch, where a mask would
    // render every card into a layer of its own while scrolling. Its width
    // reaches the square corner (radius × (√2 − 1)) and stays inside half the
    // spacing between cards.
    Rectangle {
        readonly property real spread: Math.ceil(Theme.cardRadius * 0.5)
        anchors.fill: parent
        anchors.margins: -spread
        radius: Theme.cardRadius + spread
        color: "transparent"
        border.width: spread
        border.color: Theme.background
        antialiasing: true
    }

    // A note's paper is nearly the grid's colour: an edge shows where its card is.
    Rectangle {
        visible: cell.kind === ClipKind.Note
        anchors.fill: parent
        radius: Theme.cardRadius
        color: "transparent"
        border.width: 1
        border.color: Theme.cardEdge
        antialiasing: true
    }

    // Hover and selection rings, drawn inside the card shape.
    Rectangle {
        anchors.fill: parent
        radius: Theme.cardRadius
        color: "transparent"
        border.width: cell.selected ? 3 : 1
        border.color: cell.selected ? Theme.accent : Theme.line
        opacity: cell.selected || cell.hovering ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: Qt.PointingHandCursor
        property point pressedAt
        property bool dragging: false
        onPressed: (event) => {
            pressedAt = Qt.point(event.x, event.y)
            dragging = false
            if (event.button === Qt.LeftButton)
                cell.window.cardPressed(true)
        }
        onReleased: cell.window.cardPressed(false)
        onCanceled: cell.window.cardPressed(false)
        onPositionChanged: (event) => {
            if (!pressed || dragging || !(pressedButtons & Qt.LeftButton))
                return
            if (Math.abs(event.x - pressedAt.x) + Math.abs(event.y - pressedAt.y) > 8) {
                dragging = true
                cell.window.selection.startDrag(cell.uri, cell)
            }
        }
        onClicked: (event) => {
            if (event.button === Qt.RightButton) {
                if (!cell.cardMenu)
                    cell.cardMenu = cardMenuComponent.createObject(cell)
                cell.cardMenu.items = cell.window.collections.cardActions.cardMenu(cell.uri)
                cell.cardMenu.popup()
            } else if (!dragging) {
                cell.window.navigator.openClip(cell.uri)
            }
        }
    }

    // The card's menu (rebuilt each time it opens), made the first time it
    // is asked for: cards come and go while scrolling, menus rarely open.
    property var cardMenu: null
    Component {
        id: cardMenuComponent
        ActionMenu {
            window: cell.window
            onTriggered: (action, argument) => cell.window.collections.cardActions.run(action, cell.uri, argument)
        }
    }

    // The selection checkbox: on hover, or always while selected; made only
    // then, as most cards scroll by without it.
    Loader {
        id: checkboxLoader
        x: 8; y: 8
        width: 22; height: 22
        active: cell.hovering || cell.selected
        sourceComponent: Item {
            Rectangle {
                anchors.fill: parent
                radius: 11
                color: cell.selected ? Theme.accent : Theme.checkFill
                border.width: 1
                border.color: cell.selected ? Theme.checkFill : Theme.checkEdge
            }
            Symbol {
                anchors.centerIn: parent
                visible: cell.selected
                window: cell.window
                name: "xmark"
                text: "\u2713"
                font.family: Theme.fontFamily
                font.bold: true
                size: 14
                color: Theme.onAccent
            }
            MouseArea {
                id: checkbox
                anchors.fill: parent
                anchors.margins: -4
                hoverEnabled: true
                cursorShape: Qt.ArrowCursor
                onContainsMouseChanged: cell.checkboxHovered = containsMouse
                Component.onDestruction: cell.checkboxHovered = false
                onClicked: cell.window.selection.toggle(cell.uri)
            }
        }
    }

    // The kind badge.
    Loader {
        active: cell.badge.length > 0
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 6
        width: 22; height: 22
        sourceComponent: Rectangle {
            radius: 11
            color: Theme.badge
            border.width: 1
            border.color: Theme.mediaLine
            Symbol { anchors.centerIn: parent; window: cell.window; name: cell.badge; size: 13; color: Theme.mediaText }
        }
    }
}
