import QtQuick
import Kovi.Window as KoviWindow
import QtQuick.Controls

// A bordered button of the information panel: a symbol and a title, centred,
// filling the width it is given.
AbstractButton {
    id: button
    property string symbol
    implicitHeight: 32
    focusPolicy: Qt.NoFocus
    hoverEnabled: true
    background: Rectangle {
        radius: 8
        color: button.down ? KoviWindow.Theme.hairline : button.hovered ? KoviWindow.Theme.wash : KoviWindow.Theme.card
        border.color: KoviWindow.Theme.line
    }
    contentItem: Item {
        Row {
            anchors.centerIn: parent
            spacing: 6
            Glyph { name: button.symbol; size: 15; anchors.verticalCenter: parent.verticalCenter }
            Text {
                text: button.text
                font.pixelSize: 13
                font.weight: Font.Medium
                color: KoviWindow.Theme.primary
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
