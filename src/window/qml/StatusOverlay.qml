import QtQuick
import Kovi.Window
import QtQuick.Controls

// The bottom of the grid: the toast above the analysis pill's slot.
Column {
    id: overlay
    required property var window
    spacing: 10

    Item {
        anchors.horizontalCenter: parent.horizontalCenter
        width: toast.width
        height: toast.height
        Rectangle {
            id: toast
            objectName: "toast"
            readonly property string message: overlay.window.toast ? overlay.window.toast.message : ""
            property string shown
            onMessageChanged: if (message.length > 0) shown = message
            width: content.implicitWidth + 32
            height: 36
            radius: 18
            color: Theme.pill
            border.color: Theme.controlEdge
            opacity: message.length > 0 ? 1 : 0
            // Never drawn without words (it keeps the last ones while it fades out).
            visible: opacity > 0 && shown.length > 0
            y: message.length > 0 ? 0 : 24
            Behavior on opacity { NumberAnimation { duration: 220 } }
            Behavior on y { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }
            Row {
                id: content
                anchors.centerIn: parent
                spacing: 8
                Spinner {
                    visible: overlay.window.toast && overlay.window.toast.showsSpinner
                    anchors.verticalCenter: parent.verticalCenter
                }
                Symbol {
                    visible: !(overlay.window.toast && overlay.window.toast.showsSpinner)
                    window: overlay.window
                    name: overlay.window.toast && overlay.window.toast.showsProblem ? "exclamationmark.triangle"
                                                                                    : "checkmark.circle"
                    size: 16
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text { objectName: "toastText"; text: toast.shown; font.pixelSize: 13; color: Theme.primary; anchors.verticalCenter: parent.verticalCenter }
            }
        }
    }

    // A quiet line while the model of search by meaning downloads.
    Rectangle {
        objectName: "modelDownloadLine"
        readonly property var pill: overlay.window.services ? overlay.window.services.analysisPill : null
        anchors.horizontalCenter: parent.horizontalCenter
        visible: pill !== null && pill.modelLine.length > 0 && overlay.window.navigator.gridMode
        width: modelLineText.implicitWidth + 24
        height: 26
        radius: 13
        color: Theme.pill
        border.color: Theme.controlEdge
        Text {
            id: modelLineText
            anchors.centerIn: parent
            text: parent.pill ? parent.pill.modelLine : ""
            font.pixelSize: 12
            color: Theme.secondary
        }
    }

    // The analyzing pill: what analysis is doing, with pause and skip. It
    // belongs to the grid: the clip detail covers it and shows its own
    // analysis capsule.
    Item {
        objectName: "analysisPillSlot"
        readonly property var pill: overlay.window.services ? overlay.window.services.analysisPill : null
        anchors.horizontalCenter: parent.horizontalCenter
        width: pillBox.width
        height: pillBox.visible ? pillBox.height : 0
        Rectangle {
            id: pillBox
            objectName: "analysisPill"
            readonly property var pill: parent.pill
            visible: pill !== null && pill.visible && overlay.window.navigator.gridMode
            width: pillRow.implicitWidth + 28
            height: 36
            radius: 18
            color: Theme.pill
            border.color: Theme.controlEdge
            Row {
                id: pillRow
                anchors.centerIn: parent
                spacing: 10
                // Turning while analyses run; the hold's symbol while tagging waits.
                Spinner {
                    visible: !pillBox.pill || pillBox.pill.stateIcon === "spinner"
                    running: pillBox.visible && visible
                    anchors.verticalCenter: parent.verticalCenter
                }
                Symbol {
                    visible: pillBox.pill !== null && pillBox.pill.stateIcon !== "spinner"
                    window: overlay.window
                    name: pillBox.pill ? pillBox.pill.stateIcon : ""
                    size: 16
                    color: Theme.secondary
                    anchors.verticalCenter: parent.verticalCenter
                }
                // The status line with the bar in the detailed form, the
                // short text otherwise.
                Text {
                    objectName: "analysisPillText"
                    text: !pillBox.pill ? "" : pillBox.pill.detailed ? pillBox.pill.statusText : pillBox.pill.compactText
                    font.pixelSize: 13
                    color: Theme.primary
                    anchors.verticalCenter: parent.verticalCenter
                }
                ProgressBar {
                    objectName: "analysisPillBar"
                    visible: pillBox.pill !== null && pillBox.pill.detailed
                    from: 0
                    to: pillBox.pill ? Math.max(1, pillBox.pill.progressTotal) : 1
                    value: pillBox.pill ? pillBox.pill.progressValue : 0
                    width: 80
                    anchors.verticalCenter: parent.verticalCenter
                    // A thin track in the pill's own colours.
                    background: Rectangle {
                        implicitWidth: 80
                        implicitHeight: 4
                        radius: 2
                        color: Theme.placeholder
                    }
                    contentItem: Item {
                        implicitWidth: 80
                        implicitHeight: 4
                        Rectangle {
                            width: parent.width * parent.parent.visualPosition
                            height: parent.height
                            radius: 2
                            color: Theme.accent
                        }
                    }
                }
                ToolButton {
                    objectName: "analysisPillPause"
                    visible: pillBox.pill !== null && pillBox.pill.pauseControlShown
                    text: pillBox.pill ? pillBox.pill.pauseControlText : ""
                    // Without a text the control shows its symbol.
                    icon.width: 0
                    contentItem: Item {
                        implicitWidth: pauseLabel.text.length > 0 ? pauseLabel.implicitWidth : 16
                        implicitHeight: 16
                        Text { id: pauseLabel; anchors.centerIn: parent; text: parent.parent.text; font.pixelSize: 13; color: Theme.primary }
                        Symbol {
                            visible: pauseLabel.text.length === 0
                            anchors.centerIn: parent
                            window: overlay.window
                            name: pillBox.pill ? pillBox.pill.pauseControlIcon : ""
                            size: 14
                        }
                    }
                    ToolTip.visible: hovered
                    ToolTip.text: pillBox.pill ? pillBox.pill.pauseControlToolTip : ""
                    onClicked: pillBox.pill.togglePause()
                    anchors.verticalCenter: parent.verticalCenter
                }
                ToolButton {
                    objectName: "analysisPillSkip"
                    visible: pillBox.pill !== null && pillBox.pill.skipShown
                    text: qsTr("Skip")
                    ToolTip.visible: hovered
                    ToolTip.text: pillBox.pill ? pillBox.pill.skipToolTip : ""
                    onClicked: pillBox.pill.skip()
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }
}
