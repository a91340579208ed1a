import QtQuick
import QtMultimedia

// HoverVideo's player and its picture: muted, looped, drawn over the card
// that has it. In a file of its own so that the multimedia module and its
// back end are loaded only when this is made.
Item {
    id: playerItem
    readonly property alias player: player
    readonly property alias videoSink: output.videoSink

    MediaPlayer {
        id: player
        loops: MediaPlayer.Infinite
        audioOutput: AudioOutput { muted: true }
        videoOutput: output
    }
    VideoOutput {
        id: output
        anchors.fill: parent
        fillMode: VideoOutput.PreserveAspectCrop
    }
}
