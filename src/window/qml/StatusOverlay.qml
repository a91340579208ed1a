import QtQuick
import Kovi.Window
import "Theme.js" as Theme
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
            readonly property string message: overlay.window.toast ? overlay.window.toast.message : ""
            property string shown
            onMessageChanged: if (message.length > 0) shown = message
            width: content.implicitWidth + 32
            height: 36
            radius: 18
            color: Qt.rgba(0.98, 0.98, 0.99, 0.96)
            border.color: "#d6d6db"
            opacity: message.length > 0 ? 1 : 0
            y: message.length > 0 ? 0 : 24
            Behavior on opacity { NumberAnimation { duration: 220 } }
            Behavior on y { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }
            Row {
                id: content
                anchors.centerIn: parent
                spacing: 8
                BusyIndicator {
                    visible: overlay.window.toast && overlay.window.toast.showsSpinner
                    running: visible
                    width: 18; height: 18
                    anchors.verticalCenter: parent.verticalCenter
                }
                Symbol {
                    visible: !(overlay.window.toast && overlay.window.toast.showsSpinner)
                    window: overlay.window
                    name: "checkmark.circle"
                    size: 16
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text { text: toast.shown; font.pixelSize: 13; color: Theme.primary; anchors.verticalCenter: parent.verticalCenter }
            }
        }
    }

    // The analysis pill goes here (its own view, fed by the ingest progress).
    Item {
        objectName: "analysisPillSlot"
        anchors.horizontalCenter: parent.horizontalCenter
        width: childrenRect.width
        height: childrenRect.height
    }
}
