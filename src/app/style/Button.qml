import QtQuick
import QtQuick.Templates as T

// Kovi's push button, one look in every window and sheet: rounded, a light
// fill with a hairline, the accent colour for the default action
// (highlighted), text only when flat, faded when disabled. A button given
// its own text colour (palette.buttonText: red for an action that destroys)
// shows it. The other controls keep the Fusion look this style falls back to.
T.Button {
    id: control
    palette.buttonText: "#1d1d1f"
    readonly property bool ownTextColor: !Qt.colorEqual(control.palette.buttonText, "#1d1d1f")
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
        color: control.highlighted ? "white" : control.ownTextColor ? control.palette.buttonText
                                                      : (control.flat ? "#0a84ff" : "#1d1d1f")
        opacity: control.enabled ? 1 : 0.45
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        implicitWidth: 64
        implicitHeight: 28
        radius: 7
        visible: !control.flat || control.down || control.hovered
        color: control.highlighted ? (control.down ? "#0060df" : "#0a84ff")
                                   : (control.down ? "#d9d9de" : (control.hovered ? "#ececf0" : "#f5f5f7"))
        border.width: control.highlighted || control.flat ? 0 : 1
        border.color: Qt.rgba(0, 0, 0, 0.12)
        opacity: control.enabled ? 1 : 0.6
    }
}
