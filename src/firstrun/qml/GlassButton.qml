import QtQuick
import QtQuick.Controls
import Kovi.Window as KoviWindow

// The rounded buttons of the first-run views: prominent (filled with the
// accent colour) or plain (a light capsule).
Button {
    SystemPalette { id: systemColours }
    id: control
    property bool prominent: false
    property color accent: systemColours.highlight // white text reads on it
    property real radius: height / 2
    font.pixelSize: prominent ? 16 : 14
    font.weight: prominent ? Font.DemiBold : Font.Medium
    padding: prominent ? 14 : 8
    leftPadding: prominent ? 28 : 14
    rightPadding: prominent ? 28 : 14

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.prominent ? KoviWindow.Theme.onAccent : systemColours.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: control.radius
        color: control.prominent ? (control.down ? Qt.darker(control.accent, 1.15) : control.accent)
                                 : (control.down ? systemColours.midlight : (control.hovered ? systemColours.alternateBase : systemColours.button))
        border.color: control.prominent ? "transparent" : systemColours.midlight
        border.width: control.prominent ? 0 : 1
        opacity: control.enabled ? 1 : 0.5
    }
}
