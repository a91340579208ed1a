import QtQuick
import Kovi.Window

// The library window's content: the grid, its toolbar and overlays.
Item {
    id: content
    property var services: null
    LibraryView {
        anchors.fill: parent
        services: content.services
    }
}
