import QtQuick
import Kovi.Window
import "Theme.js" as Theme

// One row of the sidebar column.
Rectangle {
    id: row
    required property var window
    property string symbol
    property color symbolColor: Theme.accent
    property string title
    property int count: -1
    property bool selected: false
    property real indent: 0
    signal clicked()
    width: parent ? parent.width : 200
    height: 30
    radius: 7
    color: selected ? Qt.rgba(0, 0, 0, 0.09) : (mouse.containsMouse ? Qt.rgba(0, 0, 0, 0.04) : "transparent")
    Row {
        x: 10 + row.indent
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        Symbol { window: row.window; name: row.symbol; size: 16; color: row.symbolColor; anchors.verticalCenter: parent.verticalCenter }
        Text { text: row.title; font.pixelSize: 13; color: Theme.primary; elide: Text.ElideRight; width: row.width - 80 - row.indent; anchors.verticalCenter: parent.verticalCenter }
    }
    Text {
        visible: row.count >= 0
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        text: row.count
        font.pixelSize: 12
        color: Theme.secondary
    }
    MouseArea { id: mouse; anchors.fill: parent; hoverEnabled: true; onClicked: row.clicked() }
}
