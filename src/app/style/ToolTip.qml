import QtQuick
import QtQuick.Templates as T
import Kovi.Window as KoviWindow

// Kovi's tool tip, in the theme's colours in either appearance: the text
// colour on a sheet, with a hairline around it.
T.ToolTip {
    id: control
    x: parent ? (parent.width - implicitWidth) / 2 : 0
    y: -implicitHeight - 3
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    margins: 6
    padding: 6
    leftPadding: 8
    rightPadding: 8
    font.pixelSize: 12
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent | T.Popup.CloseOnReleaseOutsideParent

    contentItem: Text {
        text: control.text
        font: control.font
        wrapMode: Text.Wrap
        color: KoviWindow.Theme.primary
    }
    background: Rectangle {
        radius: 6
        color: KoviWindow.Theme.sheet
        border.width: 1
        border.color: KoviWindow.Theme.line
    }
}
