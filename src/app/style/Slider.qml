import QtQuick
import QtQuick.Templates as T
import Kovi.Window as KoviWindow

// Kovi's slider: a thin track whose unfilled part stands out from what is
// behind it (the theme's tertiary colour, 3:1 on every surface), filled up to
// a round handle with the accent's text colour, which stands out from every
// surface and control as the accent fill does not in the dark appearance.
T.Slider {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitHandleWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitHandleHeight + topPadding + bottomPadding)
    padding: 4
    hoverEnabled: true

    handle: Rectangle {
        objectName: "sliderHandle"
        x: control.leftPadding + (control.horizontal ? control.visualPosition * (control.availableWidth - width)
                                                     : (control.availableWidth - width) / 2)
        y: control.topPadding + (control.horizontal ? (control.availableHeight - height) / 2
                                                    : control.visualPosition * (control.availableHeight - height))
        implicitWidth: 16
        implicitHeight: 16
        radius: width / 2
        color: control.pressed ? KoviWindow.Theme.controlDown : KoviWindow.Theme.card
        border.width: 1.5
        border.color: control.visualFocus ? KoviWindow.Theme.accentText : KoviWindow.Theme.tertiary
    }

    background: Rectangle {
        objectName: "sliderTrack"
        x: control.leftPadding + (control.horizontal ? 0 : (control.availableWidth - width) / 2)
        y: control.topPadding + (control.horizontal ? (control.availableHeight - height) / 2 : 0)
        implicitWidth: control.horizontal ? 120 : 4
        implicitHeight: control.horizontal ? 4 : 120
        width: control.horizontal ? control.availableWidth : implicitWidth
        height: control.horizontal ? implicitHeight : control.availableHeight
        radius: 2
        color: KoviWindow.Theme.tertiary
        opacity: control.enabled ? 1 : 0.5
        scale: control.horizontal && control.mirrored ? -1 : 1

        Rectangle {
            y: control.horizontal ? 0 : control.visualPosition * parent.height
            width: control.horizontal ? control.position * parent.width : parent.width
            height: control.horizontal ? parent.height : control.position * parent.height
            radius: 2
            color: KoviWindow.Theme.accentText
        }
    }
}
