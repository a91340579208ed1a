import QtQuick
import Kovi.Window as KoviWindow
import QtQuick.Controls

// A capsule with a leading part and a remove button: a tag ("#" and its
// title) or a collection (its icon in its colour, and its title; a colour
// dot when there is no glyph).
Rectangle {
    id: chip
    property string label: ""
    property string prefix: ""
    property color dotColor: "transparent"
    property string glyph: ""
    property string removeLabel: ""
    signal removeClicked()
    height: 26
    width: row.implicitWidth + 20
    radius: height / 2
    color: KoviWindow.Theme.fill
    Row {
        id: row
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        Text {
            visible: chip.glyph !== ""
            text: chip.glyph
            font.family: "Material Design Icons"
            font.pixelSize: 14
            color: chip.dotColor
            anchors.verticalCenter: parent.verticalCenter
        }
        Rectangle {
            visible: chip.glyph === "" && chip.dotColor.a > 0
            width: 9; height: 9; radius: 4.5
            color: chip.dotColor
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: chip.prefix !== "" ? "<font color='" + KoviWindow.Theme.secondary + "'>" + chip.prefix + "</font>" + chip.label.replace(/&/g, "&amp;").replace(/</g, "&lt;") : chip.label
            textFormat: chip.prefix !== "" ? Text.StyledText : Text.PlainText
            font.pixelSize: 12
            color: KoviWindow.Theme.primary
            anchors.verticalCenter: parent.verticalCenter
        }
        AbstractButton {
            width: 14; height: 14
            anchors.verticalCenter: parent.verticalCenter
            focusPolicy: Qt.NoFocus
            Accessible.name: chip.removeLabel
            onClicked: chip.removeClicked()
            contentItem: Glyph { name: "xmark"; size: 10; color: KoviWindow.Theme.secondary }
            background: Rectangle { radius: 7; color: parent.hovered ? KoviWindow.Theme.fillStrong : "transparent" }
        }
    }
}
