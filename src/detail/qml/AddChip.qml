import QtQuick
import Kovi.Window as KoviWindow
import QtQuick.Controls

// The "Add" chip at the end of the tags and collections rows.
AbstractButton {
    id: add
    height: 26
    width: row.implicitWidth + 24
    focusPolicy: Qt.NoFocus
    background: Rectangle { radius: height / 2; color: add.hovered ? KoviWindow.Theme.fillStrong : KoviWindow.Theme.fill }
    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 4
            Glyph { name: "plus"; size: 12; anchors.verticalCenter: parent.verticalCenter }
            Text { text: "Add"; font.pixelSize: 12; color: KoviWindow.Theme.primary; anchors.verticalCenter: parent.verticalCenter }
        }
    }
}
