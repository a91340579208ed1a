import QtQuick
import QtQuick.Controls

// Stand-in for the library window's content until the window work lands.
Item {
    Label {
        anchors.centerIn: parent
        text: "Your library is empty."
        opacity: 0.6
        font.pixelSize: 18
    }
}
