import QtQuick
import Kovi.Window

// A small busy spinner: a three-quarter ring turning once a second. The
// controls' BusyIndicator is a ring of dots that turns to a speck at pill
// sizes. It turns only while it is on screen.
Item {
    id: spinner
    property bool running: true
    property color color: Theme.secondary
    implicitWidth: 16
    implicitHeight: 16

    Canvas {
        id: ring
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d");
            ctx.reset();
            ctx.lineWidth = 2;
            ctx.lineCap = "round";
            ctx.strokeStyle = spinner.color;
            ctx.beginPath();
            ctx.arc(width / 2, height / 2, Math.min(width, height) / 2 - 1.5, 0, Math.PI * 1.5);
            ctx.stroke();
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            running: spinner.running && spinner.OnScreen.shown
        }
    }
}
