import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kovi.Window as KoviWindow

// One option of the model setup sheet: symbol, title, "Current" when in use,
// then the option's own rows.
Rectangle {
    id: card
    property string symbol
    property string title
    property bool current: false
    default property alias rows: column.data

    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 40
    radius: 14
    color: KoviWindow.Theme.wash

    ColumnLayout {
        id: column
        x: 20
        y: 20
        width: card.width - 40
        spacing: 12
        RowLayout {
            spacing: 10
            Layout.fillWidth: true
            Symbol { name: card.symbol; size: 22; color: palette.link }
            Label { text: card.title; font.pixelSize: 17; font.bold: true }
            Item { Layout.fillWidth: true }
            RowLayout {
                visible: card.current
                spacing: 4
                Symbol { name: "checkmark.circle.fill"; color: palette.placeholderText; size: 14 }
                Label { text: "Current"; color: palette.placeholderText }
            }
        }
    }
}
