import QtQuick
import QtQuick.Controls

// The "Add" chip at the end of the tags and collections rows.
AbstractButton {
    id: add
    height: 26
    width: row.implicitWidth + 24
    focusPolicy: Qt.NoFocus
    background: Rectangle { radius: height / 2; color: add.hovered ? Qt.rgba(0, 0, 0, 0.11) : Qt.rgba(0, 0, 0, 0.07) }
    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 4
            Glyph { name: "plus"; size: 12; anchors.verticalCenter: parent.verticalCenter }
            Text { text: "Add"; font.pixelSize: 12; color: "#1d1d1f"; anchors.verticalCenter: parent.verticalCenter }
        }
    }
}
