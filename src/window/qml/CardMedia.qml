import QtQuick
import Kovi.Window
import "Theme.js" as Theme

// What a card shows: the note paper, or the clip's picture covering the card
// (keeping its top) over a blurred tiny preview while the card image decodes;
// while hovered, a video plays muted and looped, and a GIF animates.
Item {
    id: media
    required property var window
    property string uri
    property int kind
    property string title
    property string noteText
    property string videoPath
    property string gifPath
    property bool hovering: false
    // The grid's shared hover-video player (HoverVideo), or null.
    property var hoverVideo: null
    // The card's size in points (not its animated size): pictures are asked
    // for at this size in device pixels, in steps so that small changes reuse them.
    property real cardWidth: width
    property real cardHeight: height
    readonly property size pixelSize: Qt.size(Math.ceil(cardWidth * Screen.devicePixelRatio / 32) * 32,
                                              Math.ceil(cardHeight * Screen.devicePixelRatio / 32) * 32)
    // Pictures crop themselves to the card; notes, videos and GIFs are clipped.
    // Unclipped cards batch together when drawn.
    clip: isNote || hovering

    readonly property bool isNote: kind === ClipKind.Note

    Loader {
        anchors.fill: parent
        active: media.isNote
        sourceComponent: NoteCard {
            window: media.window
            title: media.title
            noteText: media.noteText
        }
    }

    // A link's picture (a page's wide preview, often with its address in
    // it) is shown whole in square tiles, on the placeholder colour.
    readonly property bool fitsWhole: kind === ClipKind.Link && window.squareTiles
    Rectangle {
        anchors.fill: parent
        visible: !media.isNote && (media.fitsWhole || (picture.status !== Image.Ready && micro.status !== Image.Ready))
        color: Theme.placeholder
    }
    Image {
        id: micro
        anchors.fill: parent
        visible: !media.isNote && picture.status !== Image.Ready
        asynchronous: true
        cache: false
        smooth: true
        fillMode: media.fitsWhole ? Image.PreserveAspectFit : Image.PreserveAspectCrop
        verticalAlignment: media.fitsWhole ? Image.AlignVCenter : Image.AlignTop
        source: media.isNote || media.uri === "" ? "" : media.window.imageSource(media.uri, "micro")
    }
    Image {
        id: picture
        anchors.fill: parent
        visible: !media.isNote
        asynchronous: true
        cache: false
        smooth: true
        fillMode: media.fitsWhole ? Image.PreserveAspectFit : Image.PreserveAspectCrop
        verticalAlignment: media.fitsWhole ? Image.AlignVCenter : Image.AlignTop
        sourceSize: media.pixelSize
        source: media.isNote || media.uri === "" ? "" : media.window.imageSource(media.uri, "grid")
        opacity: 0
        states: State { when: picture.status === Image.Ready; PropertyChanges { target: picture; opacity: 1 } }
        transitions: Transition { NumberAnimation { property: "opacity"; duration: 280; easing.type: Easing.OutQuad } }
    }

    // While hovered, a video card borrows the grid's hover player, which
    // draws itself in this item.
    Item {
        id: videoHost
        anchors.fill: parent
    }
    readonly property bool playsVideo: hovering && kind === ClipKind.Video && videoPath !== ""
    function syncVideo() {
        if (!hoverVideo)
            return
        if (playsVideo)
            hoverVideo.show(videoHost, uri, videoPath)
        else
            hoverVideo.hide(videoHost)
    }
    onPlaysVideoChanged: syncVideo()
    onUriChanged: if (playsVideo) syncVideo()
    onVideoPathChanged: if (playsVideo) syncVideo()
    Component.onDestruction: if (hoverVideo) hoverVideo.hide(videoHost)

    Loader {
        anchors.fill: parent
        active: media.hovering && media.gifPath !== ""
        sourceComponent: GifAnimationView {
            source: media.gifPath
            fill: true
            maxPixel: 900
        }
    }
}
