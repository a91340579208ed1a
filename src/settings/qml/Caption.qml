import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A caption-sized explanation in the secondary colour.
Label {
    property bool warning: false
    property bool error: false
    Layout.fillWidth: true
    wrapMode: Text.Wrap
    font.pixelSize: 11
    color: error ? "#c62828" : warning ? "#d9822b" : palette.placeholderText
}
