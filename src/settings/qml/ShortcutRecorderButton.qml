import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Records or removes one global shortcut through the ingest recorder model.
RowLayout {
    id: control
    property var recorder
    spacing: 4
    enabled: recorder !== null
    onRecorderChanged: if (recorder) recorder.appear()
    Component.onCompleted: if (recorder) recorder.appear()
    Component.onDestruction: if (recorder) recorder.disappear()

    Button {
        objectName: "recordButton"
        text: control.recorder ? control.recorder.buttonText : "Unavailable"
        Layout.minimumWidth: 110
        highlighted: control.recorder ? control.recorder.isRecording : false
        onClicked: control.recorder.toggleRecording()
    }
    // A shortcut Kovi could not register does nothing when pressed.
    Label {
        objectName: "notActive"
        visible: control.recorder ? control.recorder.display.length > 0 && !control.recorder.active
                                    && !control.recorder.isRecording : false
        text: "Not active"
        opacity: 0.6
    }
    ToolButton {
        visible: control.recorder ? control.recorder.showsRemoveButton : false
        ToolTip.visible: hovered
        ToolTip.text: "Remove shortcut"
        onClicked: control.recorder.removeShortcut()
        contentItem: Symbol { name: "xmark.circle.fill"; color: palette.placeholderText }
    }
}
