import QtQuick
import Kovi.App

// Onboarding until it is finished, the library after; the two fade into
// each other.
//
// Both are named by their files, so that neither is compiled with the
// window: the one this launch shows starts compiling on the engine's loader
// thread when this view is made, and is made once `contentAllowed` turns
// true (the application sets it when the window's first frame has gone to
// be drawn).
Item {
    id: root
    required property var app
    property var windowServices: null
    required property AppScene scene
    property bool contentAllowed: true
    readonly property bool hasOnboarded: app.hasOnboarded

    readonly property url onboardingSource: "qrc:/qt/qml/Kovi/FirstRun/qml/OnboardingView.qml"
    readonly property url librarySource: "qrc:/qt/qml/Kovi/App/qml/ContentView.qml"
    // Held so that the Loader below finds it compiled.
    readonly property Component compiling: Qt.createComponent(hasOnboarded ? librarySource : onboardingSource,
                                                              Component.Asynchronous)

    Item {
        anchors.fill: parent
        opacity: root.hasOnboarded ? 0 : 1
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 450; easing.type: Easing.InOutQuad } }
        Loader {
            anchors.fill: parent
            active: parent.visible && root.contentAllowed
            Component.onCompleted: setSource(root.onboardingSource, {
                onboarding: root.scene.onboarding,
                extensionSetup: root.scene.extensionSetup
            })
        }
    }

    Item {
        anchors.fill: parent
        opacity: root.hasOnboarded ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 450; easing.type: Easing.InOutQuad } }
        Loader {
            anchors.fill: parent
            active: root.hasOnboarded && root.contentAllowed
            Component.onCompleted: setSource(root.librarySource, {
                services: root.windowServices,
                scene: root.scene
            })
        }
    }
}
