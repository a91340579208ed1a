import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kovi.Window as KoviWindow

// Onboarding: the welcome page and the browser-extension set-up page, with
// Back, Skip (Later), the page indicator and the primary button.
Item {
    SystemPalette { id: systemColours }
    id: view
    required property var onboarding
    required property var extensionSetup
    readonly property int pageIndex: onboarding.pageIndex

    Rectangle { anchors.fill: parent; color: systemColours.base }

    Flickable {
        id: scroll
        anchors.fill: parent
        contentWidth: width
        contentHeight: pageHost.height
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Item {
            id: pageHost
            width: scroll.width
            // Room for the bottom controls; short content sits centred.
            height: Math.max(scroll.height, page.implicitHeight + 36 + 112)

            Item {
                id: page
                x: (parent.width - width) / 2
                y: 36 + Math.max(0, (parent.height - 36 - 112 - implicitHeight) / 2)
                width: Math.min(600, parent.width - 80)
                implicitHeight: loader.implicitHeight

                Loader {
                    id: loader
                    width: parent.width
                    sourceComponent: view.pageIndex === 0 ? welcomeComponent : extensionComponent
                    onLoaded: fade.restart()
                    NumberAnimation { id: fade; target: loader; property: "opacity"; from: 0; to: 1; duration: 350 }
                }
            }
        }
    }

    Component { id: welcomeComponent; WelcomePage { } }
    Component {
        id: extensionComponent
        ExtensionSetupView {
            setup: view.extensionSetup
            Component.onCompleted: view.extensionSetup.refresh()
        }
    }

    // Back and Skip.
    RowLayout {
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 28 }
        GlassButton {
            objectName: "onboardingBack"
            implicitWidth: 40
            implicitHeight: 40
            padding: 0
            leftPadding: 0
            rightPadding: 0
            text: ""
            opacity: view.onboarding.canGoBack ? 1 : 0
            enabled: view.onboarding.canGoBack
            Accessible.name: "Back"
            Accessible.ignored: !view.onboarding.canGoBack
            onClicked: view.onboarding.goBack()
            FirstRunSymbol { anchors.centerIn: parent; name: "chevron.left"; size: 22; color: systemColours.text }
        }
        Item { Layout.fillWidth: true }
        GlassButton {
            objectName: "onboardingSkip"
            text: view.onboarding.skipTitle
            onClicked: view.onboarding.finish()
        }
    }

    // Page indicator and the primary button.
    ColumnLayout {
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 28 }
        spacing: 18
        Row {
            Layout.alignment: Qt.AlignHCenter
            spacing: 7
            Accessible.role: Accessible.StaticText
            Accessible.name: view.onboarding.pageIndicatorLabel
            Repeater {
                model: view.onboarding.pageCount
                delegate: Rectangle {
                    objectName: "pageDot"
                    required property int index
                    readonly property bool current: index === view.pageIndex
                    width: current ? 22 : 7
                    height: 7
                    radius: 3.5
                    color: current ? KoviWindow.Theme.accentText : KoviWindow.Theme.tertiary
                    Behavior on width { NumberAnimation { duration: 300; easing.type: Easing.OutCubic } }
                }
            }
        }
        GlassButton {
            id: primary
            objectName: "onboardingPrimary"
            Layout.alignment: Qt.AlignHCenter
            Layout.minimumWidth: 220
            prominent: true
            text: view.onboarding.primaryTitle
            onClicked: view.onboarding.advance()
        }
    }

    // Return presses the primary button, whatever it says.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: view.visible
        onActivated: view.onboarding.advance()
    }
}
