import QtQuick
import Kovi.Window

// What a card shows: the note paper, or the clip's picture covering the card
// (keeping its top; a link's drawn card and, in square tiles, every link's
// picture fitted whole) over a blurred tiny preview while the card image decodes
// (the clip's stored preview when its file is not here); while hovered, a
// video plays muted and looped, and a GIF animates. A card still without its
// picture asks again when synced files arrive.
Item {
    id: media
    required property var window
    property string uri
    property int kind
    property string title
    property string noteText
    property string videoPath
    property string gifPath
    // The card's picture and its tiny preview (none for a note).
    property url gridSource
    property url microSource
    // The picture is the card Kovi drew for a link (its lettering the host and title).
    property bool drawnCard: false
    property bool hovering: false
    // False once the scroll has left the card behind: a picture still waiting
    // for a decode is given up, so that the decodes go to the cards in view
    // and ahead; it is asked for again when the card comes back.
    property bool pictureWanted: true
    property bool pictureDropped: false
    onPictureWantedChanged: pictureDropped = !pictureWanted && picture.status === Image.Loading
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
            titleInset: 36 // the selection checkbox: 8 + 22 and a gap
        }
    }

    // Shown whole on the placeholder colour, or cropped to the card.
    readonly property bool fitsWhole: window.grid.pictureFitsWhole(kind, drawnCard, window.grid.squareTiles)
    // A decode that found no file ends "ready" without a picture.
    readonly property bool pictureShown: picture.status === Image.Ready && picture.implicitWidth > 0
    readonly property bool microShown: micro.status === Image.Ready && micro.implicitWidth > 0
    // Bumped when synced files arrived while the card had no picture: a new source loads again.
    property int attempt: 0
    Connections {
        target: media.window.grid
        function onCardFilesArrived() {
            if (!media.isNote && !media.pictureShown)
                ++media.attempt
        }
    }
    function again(source) { return source + "/" + media.attempt }
    Rectangle {
        anchors.fill: parent
        visible: !media.isNote && (media.fitsWhole || (!media.pictureShown && !media.microShown))
        color: Theme.placeholder
    }
    Image {
        id: micro
        anchors.fill: parent
        // Comes blurred from the image provider. Hidden while it loads, so
        // that a reused card never shows the last clip's preview.
        visible: !media.isNote && !media.pictureShown && media.microShown
        asynchronous: true
        cache: false
        smooth: true
        fillMode: media.fitsWhole ? Image.PreserveAspectFit : Image.PreserveAspectCrop
        verticalAlignment: media.fitsWhole ? Image.AlignVCenter : Image.AlignTop
        source: media.attempt > 0 ? media.again(media.microSource) : media.microSource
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
        source: media.pictureDropped ? "" : media.attempt > 0 ? media.again(media.gridSource) : media.gridSource
        // Fades in when decoded; gone at once when the card is handed another clip.
        opacity: 0
        NumberAnimation { id: fadeIn; target: picture; property: "opacity"; from: 0; to: 1; duration: 280; easing.type: Easing.OutQuad }
    }
    onPictureShownChanged: {
        fadeIn.stop()
        picture.opacity = 0
        if (pictureShown)
            fadeIn.start()
    }
    Component.onCompleted: if (pictureShown) picture.opacity = 1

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
    onUriChanged: {
        attempt = 0
        pictureDropped = false
        if (playsVideo)
            syncVideo()
    }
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
