import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A labelled feature: the symbol in the accent colour, the title and under it
// the detail in caption size.
RowLayout {
    id: feature
    property string title
    property string detail
    property string symbol
    Layout.fillWidth: true
    spacing: 10

    Symbol {
        name: feature.symbol
        size: 20
        color: palette.highlight
        Layout.preferredWidth: 26
        Layout.alignment: Qt.AlignTop
    }
    ColumnLayout {
        spacing: 2
        Layout.fillWidth: true
        Label { text: feature.title; Layout.fillWidth: true; wrapMode: Text.Wrap }
        Caption { text: feature.detail }
    }
}
