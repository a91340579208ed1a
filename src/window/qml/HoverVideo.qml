import QtQuick

// The grid's one hover-video player. A hovered video card borrows it: it is
// drawn inside that card and plays the clip muted and looped; when the hover
// ends it pauses and waits, hidden, for the next card. The player is kept
// rather than made and dropped for each hover: dropping one stops its
// pipeline on the GUI thread and waits for its threads, for tens of
// milliseconds while they are still loading decoders, and that would land
// on the frame where a fling starts. The player itself (and with it the
// multimedia back end) is made after the window's first frame (see
// LibraryView's windowShown), between frames; a hover that comes first makes
// it at once.
Item {
    id: hoverVideo
    required property var window
    // Where the player waits while no card has it.
    required property Item home
    // The card item it is drawn in, or null.
    property Item host: null
    property string uri: ""
    // The player shows only once a frame of the current clip has arrived,
    // never the last frame of the clip it played before.
    property bool frameArrived: false

    parent: host ? host : home
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    visible: host !== null
    opacity: frameArrived ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 180 } }

    // Plays clipURI's video (path) inside card.
    function show(card, clipURI, path) {
        if (host && host !== card)
            hide(host)
        // Makes the player here and now when it is not there yet.
        playerLoader.active = true
        playerLoader.asynchronous = false
        const player = playerLoader.item.player
        host = card
        frameArrived = false
        const source = "file://" + path
        if (uri === clipURI && String(player.source) === source)
            player.setPosition(0)
        else
            player.source = source
        uri = clipURI
        player.play()
        window.hoverPlayback.started(uri, player)
    }

    // The hover on card ended (or the card went away): remember where the
    // video was for the clip detail, and pause.
    function hide(card) {
        if (host === null || host !== card)
            return
        const player = playerLoader.item.player
        window.hoverPlayback.stopped(uri, player, player.position)
        player.pause()
        host = null
        frameArrived = false
    }

    Loader {
        id: playerLoader
        anchors.fill: parent
        active: hoverVideo.Window.window !== null && hoverVideo.Window.window.firstFrameShown !== false
        asynchronous: true
        source: "HoverVideoPlayer.qml"
    }
    Connections {
        target: playerLoader.item ? playerLoader.item.videoSink : null
        enabled: hoverVideo.host !== null && !hoverVideo.frameArrived
        function onVideoFrameChanged() { hoverVideo.frameArrived = true }
    }
}
