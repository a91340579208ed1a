import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A labelled row: the title on the leading side, a value or controls on the
// trailing side. Anchored rather than laid out, so that a value arriving
// while the row is hidden (or after it was first placed) is still placed
// against the trailing edge when the row shows.
Item {
    id: row
    property string title
    property string value
    property bool secondaryTitle: false
    default property alias trailing: trailingArea.data
    Layout.fillWidth: true
    implicitWidth: titleLabel.implicitWidth + valueLabel.implicitWidth + trailingArea.implicitWidth + 16
    implicitHeight: Math.max(titleLabel.implicitHeight, valueLabel.implicitHeight, trailingArea.implicitHeight)

    readonly property bool hasTrailing: trailingArea.children.length > 0

    Row {
        id: trailingArea
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
    }
    Label {
        id: valueLabel
        anchors.right: row.hasTrailing ? trailingArea.left : parent.right
        anchors.rightMargin: row.hasTrailing ? 8 : 0
        anchors.verticalCenter: parent.verticalCenter
        text: row.value
        color: palette.placeholderText
        horizontalAlignment: Text.AlignRight
    }
    Label {
        id: titleLabel
        anchors.left: parent.left
        anchors.right: valueLabel.left
        anchors.rightMargin: row.value.length > 0 ? 8 : 0
        anchors.verticalCenter: parent.verticalCenter
        text: row.title
        color: row.secondaryTitle ? palette.placeholderText : palette.windowText
        elide: Text.ElideRight
    }
}
