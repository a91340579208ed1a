import QtQuick
import Kovi.Window
import Qt5Compat.GraphicalEffects

// The flying copy of a card between its place in the grid and the detail.
Item {
    id: hero
    required property var window
    readonly property rect target: window.heroLanded ? window.heroTo : window.heroFrom
    visible: window.heroVisible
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
            onRunningChanged: if (!running) hero.window.heroAnimationFinished()
        }
    }

    Item {
        id: face
        anchors.fill: parent
        layer.enabled: true
        layer.effect: OpacityMask {
            maskSource: Rectangle { width: face.width; height: face.height; radius: hero.window.heroLanded ? 12 : 8 }
        }
        Rectangle { anchors.fill: parent; color: "white"; visible: hero.window.heroIsNote }
        // Laid out as wide as the detail's paper, so that the landing matches it.
        NoteCard {
            anchors.fill: parent
            visible: hero.window.heroIsNote
            window: hero.window
            paperWidth: Math.max(1, Math.min(760, hero.window.heroTo.width))
            title: hero.visible ? (hero.window.clipInfo(hero.window.heroURI).title || "") : ""
            noteText: hero.visible ? (hero.window.clipInfo(hero.window.heroURI).note || "") : ""
        }
        Image {
            anchors.fill: parent
            visible: !hero.window.heroIsNote
            fillMode: Image.PreserveAspectCrop
            verticalAlignment: Image.AlignTop
            asynchronous: false
            cache: false
            source: hero.visible && !hero.window.heroIsNote ? hero.window.imageSource(hero.window.heroURI, "grid") : ""
        }
    }
}
