import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window
    width: 1280
    height: 840
    visible: true
    title: "Kovi"

    Label {
        anchors.centerIn: parent
        text: "Your library is empty."
        opacity: 0.6
    }
}
