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
            color: KoviWindow.Theme.mediaLine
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

    Row {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 10
        spacing: 8
        BarButton {
            anchors.verticalCenter: parent.verticalCenter
            // The symbol font's "pause" and "play".
            code: bar.player.playbackState === MediaPlayer.PlayingState ? 0xF3E4 : 0xF40A
            Accessible.name: bar.player.playbackState === MediaPlayer.PlayingState ? "Pause" : "Play"
            onClicked: bar.togglePlay()
        }
        TimeLabel {
            anchors.verticalCenter: parent.verticalCenter
            text: rules.timeText(scrubber.pressed ? rules.positionAt(scrubber.value, bar.player.duration) : bar.player.position)
        }
        BarSlider {
            id: scrubber
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(row.width - x - lengthLabel.width - volumeButton.width - volumeSlider.width - 3 * row.spacing, 40)
            enabled: bar.player.duration > 0 && bar.player.seekable
            value: bar.player.duration > 0 ? bar.player.position / bar.player.duration : 0
            onMoved: bar.player.setPosition(rules.positionAt(value, bar.player.duration))
            Accessible.name: "Playback position"
        }
        TimeLabel {
            id: lengthLabel
            anchors.verticalCenter: parent.verticalCenter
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
            width: 64
            value: bar.audio.muted ? 0 : bar.audio.volume
            onMoved: { bar.audio.muted = false; bar.audio.volume = value }
            Accessible.name: "Volume"
        }
    }
}
