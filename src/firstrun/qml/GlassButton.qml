import QtQuick
import QtQuick.Controls
import Kovi.Window as KoviWindow

// The rounded buttons of the first-run views: prominent (filled with the
// accent colour) or plain (a light capsule); disabled, a plain capsule with
// the disabled text colour.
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
        color: !control.enabled ? KoviWindow.Theme.tertiary : control.prominent ? KoviWindow.Theme.onAccent : systemColours.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: control.radius
        // Disabled, even a prominent one is a plain capsule: white on a faded
        // accent would not read.
        // The accent a shade darker under the white text, which then reads at 4.5:1 as drawn.
        color: control.prominent && control.enabled ? Qt.darker(control.accent, control.down ? 1.25 : 1.1)
                                 : (control.down ? systemColours.midlight : (control.hovered ? systemColours.alternateBase : systemColours.button))
        border.color: control.prominent && control.enabled ? "transparent" : systemColours.midlight
        border.width: control.prominent && control.enabled ? 0 : 1
    }
}
