import QtQuick
import Kovi.App
import Kovi.FirstRun

// Onboarding until it is finished, the library after; the two fade into
// each other.
Item {
    id: root
    required property var app
    property var windowServices: null
    required property AppScene scene
    readonly property bool hasOnboarded: app.hasOnboarded

    Item {
        anchors.fill: parent
        opacity: root.hasOnboarded ? 0 : 1
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 450; easing.type: Easing.InOutQuad } }
        Loader {
            anchors.fill: parent
            active: parent.visible
            sourceComponent: OnboardingView {
                onboarding: root.scene.onboarding
                extensionSetup: root.scene.extensionSetup
            }
        }
    }

    Item {
        anchors.fill: parent
        opacity: root.hasOnboarded ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 450; easing.type: Easing.InOutQuad } }
        Loader {
            anchors.fill: parent
            active: root.hasOnboarded
            sourceComponent: ContentView { services: root.windowServices; scene: root.scene }
        }
    }
}
