import QtQuick
import Kovi.Window
import Qt5Compat.GraphicalEffects
import "FlightTiming.js" as FlightTiming

// The flying copy of a card between its place in the grid and the detail.
// One flight is one progress from 0 (on the card) to 1 (on the detail) or
// back: a new flight starts where it is, at once, and its first frame is one
// frame on from the card (or the detail), never the last flight's place.
Item {
    id: hero
    required property var window
    readonly property var navigator: window.navigator
    readonly property rect from: navigator.heroFrom
    readonly property rect to: navigator.heroTo
    property real progress: 0
    // The flight shown, so that a new one is told from a step of the same one.
    property int generation: -1
    visible: navigator.heroVisible
    x: from.x + (to.x - from.x) * progress
    y: from.y + (to.y - from.y) * progress
    width: from.width + (to.width - from.width) * progress
    height: from.height + (to.height - from.height) * progress
    z: 2

    NumberAnimation {
        id: flight
        target: hero
        property: "progress"
        easing.type: Easing.OutCubic
        onFinished: hero.navigator.heroAnimationFinished()
    }
    function follow() {
        const landed = navigator.heroLanded ? 1 : 0
        if (!navigator.heroVisible || generation !== navigator.heroGeneration) {
            flight.stop()
            generation = navigator.heroGeneration
            progress = landed
            return
        }
        if (progress === landed || (flight.running && flight.to === landed))
            return
        FlightTiming.start(flight, hero, "progress", landed, 420)
    }
    Connections {
        target: hero.navigator
        function onHeroChanged() { hero.follow() }
    }
    Component.onCompleted: follow()

    Item {
        id: face
        anchors.fill: parent
        // Rounded by a mask where the scene graph runs shaders; square in
        // software rendering, which would draw the masked layer as nothing.
        layer.enabled: hero.GraphicsInfo.api !== GraphicsInfo.Software
        layer.effect: OpacityMask {
            maskSource: Rectangle { width: face.width; height: face.height; radius: Theme.cardRadius + (16 - Theme.cardRadius) * hero.progress }
        }
        // The note is laid out as the card lays it out where the flight is on
        // the card and as the detail's paper where it is on the detail, so
        // that neither end jumps.
        NoteCard {
            anchors.fill: parent
            visible: hero.navigator.heroIsNote
            window: hero.window
            paperWidth: Math.max(1, 760 + (Math.min(760, hero.to.width) - 760) * hero.progress)
            titleInset: 36 * (1 - hero.progress)
            title: hero.visible ? hero.navigator.heroTitle : ""
            noteText: hero.visible ? hero.navigator.heroNoteText : ""
        }
        // The card's edge, fading out on the way to the detail's paper.
        Rectangle {
            anchors.fill: parent
            visible: hero.navigator.heroIsNote
            radius: Theme.cardRadius
            color: "transparent"
            border.width: 1
            border.color: Theme.cardEdge
            opacity: 1 - hero.progress
        }
        // The picture the card is showing, from memory, on the flight's first
        // frame (the card's colour where nothing is in memory); the detail's
        // sharper picture loads underneath.
        Rectangle {
            anchors.fill: parent
            visible: !hero.navigator.heroIsNote
            color: Theme.placeholder
        }
        Image {
            id: picture
            anchors.fill: parent
            visible: !hero.navigator.heroIsNote
            // As the card shows it; both are the same on the detail, the
            // flight's end having the picture's own shape.
            fillMode: hero.navigator.heroFitsWhole ? Image.PreserveAspectFit : Image.PreserveAspectCrop
            verticalAlignment: hero.navigator.heroFitsWhole ? Image.AlignVCenter : Image.AlignTop
            smooth: true
            asynchronous: false
            cache: false
            source: hero.visible && !hero.navigator.heroIsNote ? hero.window.memoryImageSource(hero.navigator.heroURI) : ""
        }
        // Where memory had nothing (its caches were emptied), the card image
        // is asked for too and drawn once it comes, without holding the flight.
        Image {
            anchors.fill: parent
            readonly property bool needed: hero.visible && !hero.navigator.heroIsNote && picture.status === Image.Ready
                                           && picture.implicitWidth <= 1
            visible: needed && status === Image.Ready
            fillMode: hero.navigator.heroFitsWhole ? Image.PreserveAspectFit : Image.PreserveAspectCrop
            verticalAlignment: hero.navigator.heroFitsWhole ? Image.AlignVCenter : Image.AlignTop
            smooth: true
            asynchronous: true
            cache: false
            source: needed ? hero.window.imageSource(hero.navigator.heroURI, "hero") : ""
        }
    }
}
