import QtQuick
import QtQuick.Templates as T
import Kovi.Window as KoviWindow

// Kovi's push button, one look in every window and sheet: rounded, a light
// fill with a hairline, the accent colour for the default action
// (highlighted), text only when flat; disabled, a plain faded face with the
// disabled text colour. A button given
// its own text colour (palette.buttonText: red for an action that destroys)
// shows it. The other controls keep the Fusion look this style falls back to.
// Its colours are the application palette's and the theme's, light or dark.
T.Button {
    id: control
    readonly property bool ownTextColor: !Qt.colorEqual(control.palette.buttonText, control.palette.windowText)
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 6
    leftPadding: 14
    rightPadding: 14
    font.pixelSize: 13
    hoverEnabled: true

    contentItem: Text {
        text: control.text
        font: control.font
        // Disabled: the disabled text colour (3:1 on every surface), on a plain face.
        color: !control.enabled ? KoviWindow.Theme.tertiary
             : control.highlighted ? control.palette.highlightedText : control.ownTextColor ? control.palette.buttonText
                                   : (control.flat ? control.palette.link : control.palette.windowText)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        implicitWidth: 64
        implicitHeight: 28
        radius: 7
        visible: !control.flat || control.down || control.hovered
        // The accent a shade darker under the white text: it reads at 4.5:1
        // as drawn, antialiased, in both appearances.
        color: control.highlighted && control.enabled ? Qt.darker(control.palette.highlight, control.down ? 1.25 : 1.1)
                                   : (control.down ? Qt.tint(control.palette.button, KoviWindow.Theme.fillStrong)
                                                   : (control.hovered ? Qt.tint(control.palette.button, KoviWindow.Theme.fill)
                                                                      : control.palette.button))
        border.width: (control.highlighted && control.enabled) || control.flat ? 0 : 1
        border.color: KoviWindow.Theme.fillStrong
        opacity: control.enabled ? 1 : 0.6
    }
}
