import QtQuick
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
        color: button.down ? Qt.rgba(0, 0, 0, 0.08) : button.hovered ? Qt.rgba(0, 0, 0, 0.04) : "#ffffff"
        border.color: Qt.rgba(0, 0, 0, 0.14)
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
                color: "#1d1d1f"
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
