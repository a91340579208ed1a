import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The library window's extension set-up sheet: the set-up view with a
// "Done" button that closes the sheet.
Popup {
    SystemPalette { id: systemColours }
    id: sheet
    required property var setup
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(680, (parent ? parent.width : 680) - 40)
    height: Math.min(content.implicitHeight + 80, (parent ? parent.height : 800) - 40)
    padding: 40
    closePolicy: Popup.CloseOnEscape
    onAboutToShow: setup.refresh()
    background: Rectangle { radius: 14; color: systemColours.base; border.color: systemColours.midlight }

    ScrollView {
        anchors.fill: parent
        contentWidth: availableWidth
        ExtensionSetupView {
            id: content
            width: parent.width
            setup: sheet.setup
            GlassButton {
                anchors.horizontalCenter: parent.horizontalCenter
                prominent: true
                text: "Done"
                onClicked: sheet.close()
            }
        }
    }
}
