import QtQuick
import Kovi.Window
import QtQuick.Controls

// The scrolling grid: a Flickable over the cards near the viewport, placed
// by the window's masonry layout. Dragging over empty space draws the
// rubber band; a click there clears the selection.
Flickable {
    id: grid
    required property var window
    contentWidth: width
    contentHeight: Math.max(window.grid.contentHeight, height - topMargin)
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    flickDeceleration: 4000
    maximumFlickVelocity: 6000
    interactive: false // wheel and scroll bar scroll; a press on empty space draws the rubber band
    ScrollBar.vertical: ScrollBar { policy: window.navigator.gridZoomed ? ScrollBar.AlwaysOff : ScrollBar.AsNeeded }

    function report() { window.grid.setGridGeometry(width, height, contentY) }
    onWidthChanged: report()
    onHeightChanged: report()
    onContentYChanged: {
        if (contentY !== lastContentY)
            scrollDirection = contentY > lastContentY ? 1 : -1
        lastContentY = contentY
        report()
        scrolling = true
        scrollSettle.restart()
    }
    // True while the content moves and for a moment after: cards carried
    // under a still pointer do not start their hover video or GIF, which
    // would make and drop a player for every card passing by.
    property bool scrolling: false
    // Which way the content last moved: 1 towards the end of the list, -1 back.
    property int scrollDirection: 0
    property real lastContentY: 0
    Timer { id: scrollSettle; interval: 150; onTriggered: grid.scrolling = false }
    Component.onCompleted: report()

    WheelHandler {
        target: null
        onWheel: (event) => {
            const dy = event.pixelDelta.y !== 0 ? event.pixelDelta.y : event.angleDelta.y / 120 * 96
            grid.contentY = Math.max(-grid.topMargin, Math.min(grid.contentHeight - grid.height, grid.contentY - dy))
        }
    }

    MouseArea {
        id: background
        width: grid.width
        height: grid.contentHeight
        acceptedButtons: Qt.LeftButton
        property point start
        property bool marquee: false
        onPressed: (event) => { start = Qt.point(event.x, event.y); marquee = false }
        // A drag of at least 4 px is a rubber band; a smaller jitter stays a click.
        onPositionChanged: (event) => {
            if (!marquee && Math.hypot(event.x - start.x, event.y - start.y) < 4)
                return
            marquee = true
            const additive = (event.modifiers & (Qt.ShiftModifier | Qt.ControlModifier)) !== 0
            grid.window.selection.marqueeChanged(start.x, start.y, event.x, event.y, additive)
        }
        onReleased: { if (marquee) grid.window.selection.marqueeEnded() }
        onClicked: if (!marquee) grid.window.selection.clear()
    }

    // A card's clip, "" when none is laid out (what a picture is warmed with).
    function anyCardURI() {
        const card = cards.count > 0 ? cards.itemAt(0) : null
        return card ? card.uri : ""
    }

    Repeater {
        id: cards
        model: grid.window.grid.cards
        delegate: CardCell {
            window: grid.window
            animateMoves: grid.window.grid.animateLayout
            scrolling: grid.scrolling
            // Out of view on the side the content moved away from.
            leftBehind: grid.scrollDirection > 0 ? cardY + cardHeight <= grid.contentY
                      : grid.scrollDirection < 0 && cardY >= grid.contentY + grid.height
            hoverVideo: sharedHoverVideo
        }
    }

    HoverVideo {
        id: sharedHoverVideo
        window: grid.window
        home: grid.contentItem
    }

    Rectangle {
        visible: grid.window.selection.marqueeActive
        x: grid.window.selection.marqueeRect.x
        y: grid.window.selection.marqueeRect.y
        width: grid.window.selection.marqueeRect.width
        height: grid.window.selection.marqueeRect.height
        color: Theme.accentWash
        border.width: 1
        border.color: Theme.accentEdge
    }
}
