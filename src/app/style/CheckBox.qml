import QtQuick
import QtQuick.Templates as T
import Kovi.Window as KoviWindow

// Kovi's check box: a rounded box whose edge stands out from what is behind
// it (the theme's tertiary colour, 3:1 on every surface), filled with the
// accent colour and a white mark when checked; a dash when partly checked.
// Disabled, the box loses its fill (a ticked one is filled with the disabled
// text colour in place of the accent) and the label turns the disabled text
// colour: the box still stands out at 3:1 and shows its state.
T.CheckBox {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    padding: 6
    spacing: 8
    font.pixelSize: 13
    hoverEnabled: true

    readonly property bool marked: control.checkState !== Qt.Unchecked

    indicator: Rectangle {
        objectName: "checkBoxBox"
        implicitWidth: 16
        implicitHeight: 16
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: 4
        color: control.marked ? (!control.enabled ? KoviWindow.Theme.tertiary
                                 : control.down ? Qt.darker(KoviWindow.Theme.accent, 1.15) : KoviWindow.Theme.accent)
                              : (!control.enabled ? "transparent" : control.down ? KoviWindow.Theme.controlDown : KoviWindow.Theme.card)
        border.width: control.marked ? 0 : 1.5
        border.color: control.visualFocus ? KoviWindow.Theme.accentText : KoviWindow.Theme.tertiary

        // The check mark: two strokes.
        Item {
            anchors.fill: parent
            visible: control.checkState === Qt.Checked
            Rectangle {
                x: 3; y: 8; width: 5.5; height: 2; radius: 1
                color: KoviWindow.Theme.onAccent
                rotation: 45
                transformOrigin: Item.Left
            }
            Rectangle {
                x: 6.2; y: 11.6; width: 8.5; height: 2; radius: 1
                color: KoviWindow.Theme.onAccent
                rotation: -52
                transformOrigin: Item.Left
            }
        }
        Rectangle {
            visible: control.checkState === Qt.PartiallyChecked
            anchors.centerIn: parent
            width: 8; height: 2; radius: 1
            color: KoviWindow.Theme.onAccent
        }
    }

    contentItem: Text {
        leftPadding: control.indicator && !control.mirrored ? control.indicator.width + control.spacing : 0
        rightPadding: control.indicator && control.mirrored ? control.indicator.width + control.spacing : 0
        text: control.text
        font: control.font
        color: control.enabled ? control.palette.windowText : KoviWindow.Theme.tertiary
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
}
