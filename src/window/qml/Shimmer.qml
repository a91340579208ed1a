import QtQuick
import Kovi.Window

// The sweep over a card whose clip is being analysed: a soft white band
// crossing left to right once every 1.1 s; clicks pass through.
Item {
    id: shimmer
    clip: true
    property real phase: 0
    // Stopped while a flight zooms the grid away, where each step would draw
    // the whole grid's layer again; the next sweep starts beside the card.
    property bool paused: false
    Rectangle {
        width: shimmer.width * 0.5
        height: shimmer.height
        x: shimmer.width * 1.5 * shimmer.phase - 0.75 * shimmer.width
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Qt.rgba(Theme.shimmer.r, Theme.shimmer.g, Theme.shimmer.b, 0) }
            GradientStop { position: 0.5; color: Theme.shimmer }
            GradientStop { position: 1; color: Qt.rgba(Theme.shimmer.r, Theme.shimmer.g, Theme.shimmer.b, 0) }
        }
    }
    NumberAnimation on phase { from: 0; to: 1; duration: 1100; loops: Animation.Infinite; running: shimmer.OnScreen.shown && !shimmer.paused }
}
