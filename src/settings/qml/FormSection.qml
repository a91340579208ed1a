import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One titled group of a form: header, rows on a rounded card, footer.
ColumnLayout {
    id: section
    property string header
    property string footer
    default property alias rows: card.data
    Layout.fillWidth: true
    spacing: 4

    Label {
        visible: section.header.length > 0
        text: section.header
        font.bold: true
        font.pixelSize: 12
        color: palette.windowText
        Layout.leftMargin: 4
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: card.implicitHeight + 16
        radius: 8
        color: Qt.lighter(palette.window, 1.06)
        border.color: Qt.darker(palette.window, 1.12)
        ColumnLayout {
            id: card
            x: 12
            y: 8
            width: parent.width - 24
            spacing: 8
        }
    }
    Caption {
        visible: section.footer.length > 0
        text: section.footer
        Layout.leftMargin: 4
        Layout.rightMargin: 4
    }
}
