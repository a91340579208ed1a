import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kovi.Window as KoviWindow

// A caption-sized explanation in the secondary colour.
Label {
    property bool warning: false
    property bool error: false
    Layout.fillWidth: true
    wrapMode: Text.Wrap
    font.pixelSize: 11
    color: error ? KoviWindow.Theme.danger : warning ? KoviWindow.Theme.warning : palette.placeholderText
}
