import QtQuick
import QtQuick.Controls
import QtMultimedia
import QtQuick.Pdf
import Kovi.Window

// The previewer: the clip's file over the window (image, GIF, SVG, PDF or
// video); ←/→ page through the visible clips, Space or Esc close it.
Rectangle {
    id: look
    required property var window
    readonly property var item: window.navigator.quickLookItem
    visible: window.navigator.quickLookURI !== ""
    color: Theme.scrim
    focus: visible
    onVisibleChanged: if (visible) forceActiveFocus()
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Escape) { window.navigator.closeQuickLook(); event.accepted = true }
        else if (event.key === Qt.Key_Left) { window.navigator.pageQuickLook(-1); event.accepted = true }
        else if (event.key === Qt.Key_Right) { window.navigator.pageQuickLook(1); event.accepted = true }
    }
    MouseArea { anchors.fill: parent; onClicked: look.window.navigator.closeQuickLook() }

    Rectangle {
        id: frame
        anchors.fill: parent
        anchors.margins: 48
        radius: 12
        color: Theme.mediaPanel
        MouseArea { anchors.fill: parent }
        Text {
            id: caption
            x: 16; y: 12
            width: parent.width - 120
            text: (look.item.title || "") + (look.item.total ? "   " + look.item.position + " of " + look.item.total : "")
            color: Theme.mediaText; font.pixelSize: 13; elide: Text.ElideRight
        }
        AbstractButton {
            anchors.right: parent.right; anchors.rightMargin: 10; y: 6
            width: 28; height: 28
            contentItem: Symbol { window: look.window; name: "xmark"; size: 16; color: Theme.mediaText }
            onClicked: look.window.navigator.closeQuickLook()
        }
        Item {
            id: stage
            anchors.fill: parent
            anchors.topMargin: 40
            anchors.margins: 12
            Loader {
                anchors.fill: parent
                sourceComponent: look.item.type === ClipKind.Video ? videoView
                               : look.item.type === ClipKind.Pdf ? pdfView
                               : look.item.type === ClipKind.Gif ? gifView : imageView
            }
        }
    }
    Component { id: imageView; Image { source: look.item.url || ""; fillMode: Image.PreserveAspectFit; asynchronous: true; sourceSize.width: 2400 } }
    Component { id: gifView; AnimatedImage { source: look.item.url || ""; fillMode: Image.PreserveAspectFit; paused: !OnScreen.shown } }
    Component {
        id: videoView
        Item {
            id: videoItem
            // Plays while it is on screen.
            readonly property bool onScreen: OnScreen.shown
            onOnScreenChanged: onScreen ? player.play() : player.pause()
            MediaPlayer {
                id: player
                source: look.item.url || ""
                videoOutput: out
                audioOutput: AudioOutput {}
                Component.onCompleted: if (videoItem.onScreen) play()
            }
            VideoOutput { id: out; anchors.fill: parent }
        }
    }
    Component {
        id: pdfView
        PdfMultiPageView { document: PdfDocument { source: look.item.url || "" } }
    }
}
