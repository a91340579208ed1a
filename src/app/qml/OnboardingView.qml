import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Stand-in for the onboarding of the first-run work: a welcome page whose
// button finishes onboarding.
Item {
    id: view
    property int page: 0
    signal finish()

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 16
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Welcome to Kovi"
            font.pixelSize: 32
            font.bold: true
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Your personal library of visual inspiration."
            opacity: 0.7
        }
        Button {
            Layout.alignment: Qt.AlignHCenter
            text: "Get Started"
            highlighted: true
            onClicked: view.finish()
        }
    }
}
