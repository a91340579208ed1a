import QtQuick
import Kovi.Window
import Kovi.Detail

// The library window's content: the grid, its toolbar and overlays.
Item {
    id: content
    property var services: null
    LibraryView {
        id: library
        anchors.fill: parent
        services: content.services
        detailComponent: Component {
            ClipDetailView {
                window: library.model
                services: typeof detailServices !== "undefined" ? detailServices : null
            }
        }
    }
}
