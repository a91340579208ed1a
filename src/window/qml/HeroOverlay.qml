import QtQuick
import Kovi.Window
import Qt5Compat.GraphicalEffects

// The flying copy of a card between its place in the grid and the detail.
Item {
    id: hero
    required property var window
    readonly property rect target: window.navigator.heroLanded ? window.navigator.heroTo : window.navigator.heroFrom
    visible: window.navigator.heroVisible
    x: target.x
    y: target.y
    width: target.width
    height: target.height
    z: 2

    Behavior on x { enabled: hero.visible; NumberAnimation { id: flight; duration: 420; easing.type: Easing.OutCubic } }
    Behavior on y { enabled: hero.visible; NumberAnimation { duration: 420; easing.type: Easing.OutCubic } }
    Behavior on width { enabled: hero.visible; NumberAnimation { duration: 420; easing.type: Easing.OutCubic } }
    Behavior on height {
        enabled: hero.visible
        NumberAnimation {
            duration: 420; easing.type: Easing.OutCubic
            onRunningChanged: if (!running) hero.window.navigator.heroAnimationFinished()
        }
    }

    Item {
        id: face
        anchors.fill: parent
        layer.enabled: true
        layer.effect: OpacityMask {
            maskSource: Rectangle { width: face.width; height: face.height; radius: hero.window.navigator.heroLanded ? 12 : 8 }
        }
        Rectangle { anchors.fill: parent; color: "white"; visible: hero.window.navigator.heroIsNote }
        // Laid out as wide as the detail's paper, so that the landing matches it.
        NoteCard {
            anchors.fill: parent
            visible: hero.window.navigator.heroIsNote
            window: hero.window
            paperWidth: Math.max(1, Math.min(760, hero.window.navigator.heroTo.width))
            title: hero.visible ? hero.window.navigator.heroTitle : ""
            noteText: hero.visible ? hero.window.navigator.heroNoteText : ""
        }
        Image {
            anchors.fill: parent
            visible: !hero.window.navigator.heroIsNote
            fillMode: Image.PreserveAspectCrop
            verticalAlignment: Image.AlignTop
            asynchronous: false
            cache: false
            source: hero.visible && !hero.window.navigator.heroIsNote ? hero.window.imageSource(hero.window.navigator.heroURI, "grid") : ""
        }
    }
}
