import QtQuick
import QtQuick.Controls
import QtMultimedia
import Kovi.Detail
import Kovi.Window as KoviWindow

// The floating controls over the detail video: play/pause, the time played,
// the scrubber, the length, and the volume with mute. They show while the
// pointer moves over the video or the video is paused, and fade out after a
// moment of stillness while it plays.
Rectangle {
    id: bar
    required property MediaPlayer player
    required property AudioOutput audio
    property bool pointerActive: false
    readonly property bool shown: pointerActive || player.playbackState !== MediaPlayer.PlayingState
                                  || scrubber.pressed || volumeSlider.pressed

    VideoControls { id: rules }

    height: 40
    radius: 12
    color: KoviWindow.Theme.mediaBar
    opacity: shown ? 1 : 0
    visible: opacity > 0
    Behavior on opacity { NumberAnimation { duration: 180 } }

    function togglePlay() {
        if (player.playbackState === MediaPlayer.PlayingState) player.pause()
        else player.play()
    }
    // Runs a key action of the focused player; false when the key is not one of them.
    function runKey(key, modifiers) {
        const action = rules.keyAction(key, modifiers)
        if (action === VideoControls.TogglePlay) togglePlay()
        else if (action === VideoControls.SeekBack) player.setPosition(rules.stepped(player.position, player.duration, -1))
        else if (action === VideoControls.SeekForward) player.setPosition(rules.stepped(player.position, player.duration, 1))
        else if (action === VideoControls.VolumeUp) { audio.muted = false; audio.volume = rules.steppedVolume(audio.volume, 1) }
        else if (action === VideoControls.VolumeDown) audio.volume = rules.steppedVolume(audio.volume, -1)
        else if (action === VideoControls.ToggleMute) audio.muted = !audio.muted
        else return false
        return true
    }

    component BarButton: AbstractButton {
        id: button
        property int code
        width: 28; height: 28
        focusPolicy: Qt.NoFocus
        contentItem: Text {
            text: String.fromCodePoint(button.code)
            font.family: "Material Design Icons"
            font.pixelSize: 20
            color: KoviWindow.Theme.mediaText
            opacity: button.hovered ? 1 : 0.85
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }
    // A thin white track with a round handle, as the bar's own control.
    component BarSlider: Slider {
        id: slider
        focusPolicy: Qt.NoFocus
        from: 0; to: 1
        height: 20
        background: Rectangle {
            x: slider.leftPadding
            y: slider.topPadding + (slider.availableHeight - height) / 2
            width: slider.availableWidth
            height: 4
            radius: 2
            color: KoviWindow.Theme.mediaTrack
            Rectangle { width: slider.visualPosition * parent.width; height: parent.height; radius: 2; color: KoviWindow.Theme.mediaText }
        }
        handle: Rectangle {
            x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
            y: slider.topPadding + (slider.availableHeight - height) / 2
            width: 12; height: 12; radius: 6
            color: KoviWindow.Theme.mediaText
            visible: slider.enabled
        }
    }
    component TimeLabel: Text {
        color: KoviWindow.Theme.mediaText
        font.pixelSize: 12
    }

    // A narrow bar (a tall video, a narrow window) leaves out the volume
    // slider first (the mute button and the Up and Down keys stay), then the
    // length, then the time played, so that the scrubber keeps room to be
    // dragged. The time played is budgeted at the length's width, which it
    // never exceeds, so that nothing comes and goes as it counts.
    readonly property real leastScrubber: 48
    readonly property real labelRoom: lengthLabel.implicitWidth + row.spacing
    readonly property real essentials: playButton.width + volumeButton.width + leastScrubber + 2 * row.spacing
    readonly property bool timeShown: row.width >= essentials + labelRoom
    readonly property bool lengthShown: row.width >= essentials + 2 * labelRoom
    readonly property bool volumeShown: row.width >= essentials + 2 * labelRoom + volumeSlider.width + row.spacing

    Row {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 10
        spacing: 8
        BarButton {
            id: playButton
            anchors.verticalCenter: parent.verticalCenter
            // The symbol font's "pause" and "play".
            code: bar.player.playbackState === MediaPlayer.PlayingState ? 0xF3E4 : 0xF40A
            Accessible.name: bar.player.playbackState === MediaPlayer.PlayingState ? "Pause" : "Play"
            onClicked: bar.togglePlay()
        }
        TimeLabel {
            id: timeLabel
            anchors.verticalCenter: parent.verticalCenter
            visible: bar.timeShown
            text: rules.timeText(scrubber.pressed ? rules.positionAt(scrubber.value, bar.player.duration) : bar.player.position)
        }
        BarSlider {
            id: scrubber
            anchors.verticalCenter: parent.verticalCenter
            // The rest of the row.
            width: Math.max(row.width - playButton.width - volumeButton.width - 2 * row.spacing
                            - (timeLabel.visible ? timeLabel.width + row.spacing : 0)
                            - (lengthLabel.visible ? lengthLabel.width + row.spacing : 0)
                            - (volumeSlider.visible ? volumeSlider.width + row.spacing : 0), 0)
            enabled: bar.player.duration > 0 && bar.player.seekable
            value: bar.player.duration > 0 ? bar.player.position / bar.player.duration : 0
            onMoved: bar.player.setPosition(rules.positionAt(value, bar.player.duration))
            Accessible.name: "Playback position"
        }
        TimeLabel {
            id: lengthLabel
            anchors.verticalCenter: parent.verticalCenter
            visible: bar.lengthShown
            text: rules.timeText(bar.player.duration)
        }
        BarButton {
            id: volumeButton
            anchors.verticalCenter: parent.verticalCenter
            // The symbol font's "volume-off" and "volume-high".
            code: bar.audio.muted || bar.audio.volume === 0 ? 0xF581 : 0xF57E
            Accessible.name: bar.audio.muted ? "Unmute" : "Mute"
            onClicked: bar.audio.muted = !bar.audio.muted
        }
        BarSlider {
            id: volumeSlider
            anchors.verticalCenter: parent.verticalCenter
            visible: bar.volumeShown
            width: 64
            value: bar.audio.muted ? 0 : bar.audio.volume
            onMoved: { bar.audio.muted = false; bar.audio.volume = value }
            Accessible.name: "Volume"
        }
    }
}
