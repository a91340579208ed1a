import QtQuick
import QtQuick.Controls
import QtMultimedia
import QtQuick.Pdf
import Qt5Compat.GraphicalEffects
import Kovi.Detail
import Kovi.Window as KoviWindow

// The media of a clip that is not a note: the fitted image or GIF with pinch
// zoom, drag pan and double-click reset; a looping video; a PDF; or a video's
// poster with a notice when its file is not on this computer.
Item {
    id: pane
    required property var detail
    required property var window
    required property var chrome
    readonly property real availableWidth: Math.max(width - 56, 1)
    readonly property real availableHeight: Math.max(height - 128, 1)
    readonly property int kind: detail.mediaKind
    readonly property bool playable: kind === KoviWindow.ClipKind.Video && detail.videoAvailable
    readonly property bool posterOnly: kind === KoviWindow.ClipKind.Video && !detail.videoAvailable
    readonly property bool gifShown: kind === KoviWindow.ClipKind.Gif && gif.playing
    // A new image source each time a missing original arrived.
    readonly property string versionSuffix: detail.mediaVersion > 0 ? "/" + detail.mediaVersion : ""
    clip: true

    ZoomPan { id: zoom; chrome: pane.chrome }
    // Zooms a shown picture by a step (Ctrl with +, - or the wheel); false
    // for media that do not zoom. A step back to 1 recentres the picture.
    function zoomBy(step) {
        if (!picture.visible || pane.posterOnly)
            return false
        pane.chrome.stepScale(step)
        if (pane.chrome.scale <= 1)
            zoom.reset()
        return true
    }
    function resetZoom() {
        if (!picture.visible)
            return false
        zoom.reset()
        return true
    }
    // Space plays or pauses a shown video wherever the detail has the keyboard.
    function playPauseVideo() {
        if (!pane.playable || player.source.toString() === "")
            return false
        controls.togglePlay()
        return true
    }
    function updateMaxScale() {
        const size = full.status === Image.Ready ? full.sourceSize : (first.status === Image.Ready ? first.implicitSize() : Qt.size(0, 0))
        zoom.updateMaxScale(size.width, size.height, pane.availableWidth, pane.availableHeight)
    }
    onAvailableWidthChanged: updateMaxScale()
    onAvailableHeightChanged: updateMaxScale()
    Connections { target: pane.detail; function onUriChanged() { zoom.reset() } }

    // The box the media is fitted into (aspect from the image, else the kind's default).
    readonly property real aspect: {
        const s = full.status === Image.Ready ? full.sourceSize : first.sourceSize
        if (s.width > 1 && s.height > 0) return s.height / s.width
        return playable ? 0.5625 : (kind === KoviWindow.ClipKind.Pdf ? 1.35 : 1)
    }
    readonly property real fitWidth: Math.min(availableWidth, availableHeight / Math.max(aspect, 0.01))
    readonly property real fitHeight: Math.min(aspect * fitWidth, availableHeight)

    // Image branch: the cached card image at once, the detail image when decoded.
    Item {
        id: picture
        visible: pane.kind === KoviWindow.ClipKind.Image || pane.kind === KoviWindow.ClipKind.Gif || pane.posterOnly
        x: 28 + (pane.availableWidth - width) / 2 + zoom.offsetX
        y: 64 + (pane.availableHeight - height) / 2 + zoom.offsetY
        width: pane.fitWidth
        height: pane.fitHeight
        scale: pane.chrome.scale
        // Corners of 12 on screen at any zoom; the layer is drawn at the zoomed
        // size (up to 4096 pixels), so a zoomed picture stays sharp.
        readonly property real cornerRadius: 12 / Math.max(pane.chrome.scale, 1)
        readonly property real layerScale: Math.min(pane.chrome.scale * Screen.devicePixelRatio,
                                                    4096 / Math.max(width, height, 1))
        layer.enabled: width > 0 && height > 0
        layer.smooth: true
        layer.textureSize: Qt.size(Math.ceil(width * layerScale), Math.ceil(height * layerScale))
        layer.effect: OpacityMask {
            maskSource: Rectangle { width: picture.width; height: picture.height; radius: picture.cornerRadius }
        }
        Rectangle { anchors.fill: parent; color: KoviWindow.Theme.wash }
        Image {
            id: first
            function implicitSize() { return sourceSize }
            anchors.fill: parent
            fillMode: Image.PreserveAspectFit
            asynchronous: false
            cache: false
            visible: full.status !== Image.Ready && !pane.gifShown
            source: pane.detail.found && pane.kind !== KoviWindow.ClipKind.Note ? pane.window.imageSource(pane.detail.uri, "grid") + pane.versionSuffix : ""
            onStatusChanged: pane.updateMaxScale()
        }
        Image {
            id: full
            anchors.fill: parent
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            cache: false
            visible: status === Image.Ready && !pane.gifShown
            source: pane.detail.found && pane.kind !== KoviWindow.ClipKind.Note ? pane.window.imageSource(pane.detail.uri, "detail") + pane.versionSuffix : ""
            onStatusChanged: pane.updateMaxScale()
        }
        // Frames decoded off the GUI thread within the GIF view's memory budget;
        // the still picture shows until they are ready.
        KoviWindow.GifAnimationView {
            id: gif
            anchors.fill: parent
            fill: false
            maxPixel: 1600
            source: pane.kind === KoviWindow.ClipKind.Gif ? pane.detail.mediaURL.toString() : ""
            visible: pane.gifShown
        }
        BusyIndicator {
            anchors.centerIn: parent
            visible: first.status !== Image.Ready && full.status !== Image.Ready
            running: KoviWindow.OnScreen.shown
        }
    }

    // Analysis capsule over the media.
    Rectangle {
        visible: pane.detail.analysing && pane.kind !== KoviWindow.ClipKind.Note
        anchors.horizontalCenter: parent.horizontalCenter
        y: 64 + pane.availableHeight / 2 - height / 2
        width: statusRow.implicitWidth + 32
        height: 40
        radius: 20
        color: KoviWindow.Theme.pill
        border.color: KoviWindow.Theme.hairline
        Row {
            id: statusRow
            anchors.centerIn: parent
            spacing: 10
            KoviWindow.Spinner { width: 18; height: 18; running: parent.parent.visible; anchors.verticalCenter: parent.verticalCenter }
            Text { color: KoviWindow.Theme.primary; text: pane.detail.analysisStatus; font.pixelSize: 13; font.weight: Font.Medium; anchors.verticalCenter: parent.verticalCenter }
        }
    }

    PinchArea {
        anchors.fill: parent
        enabled: picture.visible
        onPinchUpdated: (pinch) => zoom.magnify(pinch.scale)
        onPinchFinished: zoom.magnifyEnded()
        MouseArea {
            anchors.fill: parent
            property point pressAt
            property bool dragging: false
            cursorShape: pane.chrome.scale > 1 ? (pressed ? Qt.ClosedHandCursor : Qt.OpenHandCursor) : Qt.ArrowCursor
            onPressed: (mouse) => { pressAt = Qt.point(mouse.x, mouse.y); dragging = false }
            onPositionChanged: (mouse) => {
                const dx = mouse.x - pressAt.x, dy = mouse.y - pressAt.y
                if (!dragging && Math.hypot(dx, dy) < 10) return
                dragging = true
                zoom.drag(dx, dy)
            }
            onReleased: if (dragging) zoom.dragEnded()
            onDoubleClicked: zoom.reset()
            // Ctrl with the wheel zooms, as in an image viewer; the plain wheel
            // goes on to the detail.
            onWheel: (wheel) => {
                if (!(wheel.modifiers & Qt.ControlModifier) || wheel.angleDelta.y === 0) {
                    wheel.accepted = false
                    return
                }
                pane.zoomBy(wheel.angleDelta.y > 0 ? 0.25 : -0.25)
            }
        }
    }

    // Video: loops with sound for as long as the clip is shown; it goes on from
    // where the card's hover preview was when that stopped moments ago.
    Item {
        id: videoFrame
        visible: pane.playable
        x: 28 + (pane.availableWidth - pane.fitWidth) / 2
        y: 64 + (pane.availableHeight - pane.fitHeight) / 2
        width: pane.fitWidth
        height: pane.fitHeight
        layer.enabled: visible
        layer.effect: OpacityMask {
            maskSource: Rectangle { width: videoFrame.width; height: videoFrame.height; radius: 12 }
        }
        Rectangle { anchors.fill: parent; color: KoviWindow.Theme.mediaBackground }
        MediaPlayer {
            id: player
            property real resumeAt: 0
            source: pane.playable ? pane.detail.mediaURL : ""
            loops: MediaPlayer.Infinite
            videoOutput: videoOut
            audioOutput: AudioOutput { id: audio }
            function resume() {
                resumeWait.stop()
                if (player.resumeAt > 0)
                    player.setPosition(player.resumeAt)
                player.resumeAt = 0
                player.play()
            }
            onSourceChanged: {
                if (player.source.toString() === "")
                    return
                player.resumeAt = pane.detail.takeVideoStart()
                if (player.resumeAt <= 0)
                    return player.play()
                // Seek once the media is loaded, waiting at most 2 s for it.
                if (player.mediaStatus === MediaPlayer.LoadedMedia) player.resume()
                else resumeWait.restart()
            }
            onMediaStatusChanged: if (player.resumeAt > 0 && player.mediaStatus === MediaPlayer.LoadedMedia) player.resume()
        }
        Timer { id: resumeWait; interval: 2000; onTriggered: player.resume() }
        VideoOutput { id: videoOut; anchors.fill: parent }
        // A click plays or pauses and gives the player the keyboard (Space,
        // arrows to seek, Up and Down for the volume); moving the pointer
        // shows the controls, which hide again after two still seconds.
        Keys.onPressed: (event) => { if (controls.runKey(event.key, event.modifiers)) event.accepted = true }
        MouseArea {
            id: videoPointer
            anchors.fill: parent
            hoverEnabled: true
            onClicked: { videoFrame.forceActiveFocus(); controls.togglePlay() }
            onPositionChanged: { controls.pointerActive = true; controlsIdle.restart() }
            onExited: controls.pointerActive = false
        }
        Timer { id: controlsIdle; interval: 2000; onTriggered: controls.pointerActive = false }
        VideoControlsBar {
            id: controls
            player: player
            audio: audio
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 12
            width: Math.min(parent.width - 24, 560)
            HoverHandler { onHoveredChanged: if (hovered) { controls.pointerActive = true; controlsIdle.stop() } else controlsIdle.restart() }
        }
        Connections {
            target: pane.detail
            function onClipAboutToChange() { player.pause() }
        }
        // The video plays only while it is on screen; it goes on when it is shown again.
        readonly property bool onScreen: KoviWindow.OnScreen.shown
        property bool pausedUnseen: false
        onOnScreenChanged: {
            if (!onScreen && player.playbackState === MediaPlayer.PlayingState) {
                player.pause()
                pausedUnseen = true
            } else if (onScreen && pausedUnseen) {
                pausedUnseen = false
                if (player.source.toString() !== "")
                    player.play()
            }
        }
    }

    // PDF: every page, scrolling.
    Loader {
        active: pane.kind === KoviWindow.ClipKind.Pdf
        x: 28 + (pane.availableWidth - width) / 2
        y: 64
        width: Math.min(pane.availableWidth, 820)
        height: pane.availableHeight
        sourceComponent: Rectangle {
            id: pdfFrame
            color: KoviWindow.Theme.control
            layer.enabled: true
            layer.effect: OpacityMask {
                maskSource: Rectangle { width: pdfFrame.width; height: pdfFrame.height; radius: 12 }
            }
            PdfDocument { id: pdf; source: pane.detail.mediaURL }
            PdfMultiPageView { anchors.fill: parent; anchors.margins: 1; document: pdf }
        }
    }

    // A video whose file is not on this computer: its download, or why it
    // cannot play here.
    StatusCard {
        visible: pane.posterOnly && pane.detail.videoStatus !== ""
        anchors.centerIn: picture
        Text {
            color: KoviWindow.Theme.primary
            visible: pane.detail.videoStatus === "unavailable"
            width: Math.min(implicitWidth, 320)
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            text: "The original video is unavailable on this computer."
            font.pixelSize: 13
        }
        Row {
            visible: pane.detail.videoStatus === "syncOff"
            spacing: 8
            Glyph { name: "icloud.slash"; size: 16; anchors.verticalCenter: parent.verticalCenter }
            Text {
                color: KoviWindow.Theme.primary
                width: Math.min(implicitWidth, 296)
                wrapMode: Text.Wrap
                text: "The original video is on your other device. Turn on Sync in Settings › Data to play it here."
                font.pixelSize: 13
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Row {
            visible: pane.detail.videoStatus === "downloading"
            spacing: 8
            KoviWindow.Spinner { width: 18; height: 18; running: parent.visible; anchors.verticalCenter: parent.verticalCenter }
            Text { color: KoviWindow.Theme.primary; text: "Downloading video…"; font.pixelSize: 13; anchors.verticalCenter: parent.verticalCenter }
        }
        FailureColumn {
            visible: pane.detail.videoStatus === "failed"
            title: "Video couldn't download"
            message: pane.detail.videoError
            onRetry: pane.detail.retryOriginals()
        }
    }

    // A missing image or document original that failed to arrive.
    StatusCard {
        objectName: "originalDownloadErrorCard"
        visible: pane.kind !== KoviWindow.ClipKind.Note && pane.kind !== KoviWindow.ClipKind.Video
                 && pane.detail.originalError !== ""
        anchors.centerIn: picture
        FailureColumn {
            title: "Original couldn't download"
            message: pane.detail.originalError
            onRetry: pane.detail.retryOriginals()
        }
    }

    // The rounded card the download states are drawn on.
    component StatusCard: Rectangle {
        default property alias content: cardColumn.data
        width: cardColumn.implicitWidth + 36
        height: cardColumn.implicitHeight + 24
        radius: 14
        color: KoviWindow.Theme.pill
        border.color: KoviWindow.Theme.hairline
        Column { id: cardColumn; anchors.centerIn: parent; spacing: 8 }
    }

    // A failed download: what failed, the error as given, and "Try Again".
    component FailureColumn: Column {
        property string title
        property string message
        signal retry()
        spacing: 8
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 6
            Glyph { name: "exclamationmark.icloud"; size: 16; anchors.verticalCenter: parent.verticalCenter }
            Text { color: KoviWindow.Theme.primary; text: title; font.pixelSize: 13; font.weight: Font.DemiBold; anchors.verticalCenter: parent.verticalCenter }
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: message !== ""
            width: Math.min(implicitWidth, 300)
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            text: message
            font.pixelSize: 11
            color: KoviWindow.Theme.secondary
        }
        Button {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Try Again"
            onClicked: retry()
        }
    }
}
