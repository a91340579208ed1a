import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A labelled row: the title on the leading side, a value or controls on the
// trailing side.
RowLayout {
    id: row
    property string title
    property string value
    property bool secondaryTitle: false
    default property alias trailing: trailingArea.data
    Layout.fillWidth: true
    spacing: 8

    Label {
        text: row.title
        color: row.secondaryTitle ? palette.placeholderText : palette.windowText
        Layout.fillWidth: true
        elide: Text.ElideRight
    }
    Label {
        text: row.value
        color: palette.placeholderText
        horizontalAlignment: Text.AlignRight
    }
    RowLayout {
        id: trailingArea
        spacing: 6
    }
}
