import QtQuick
import QtQuick.Controls
import Kovi.App

// The library window: the root view under the application's menus.
ApplicationWindow {
    id: window
    // The application structure, and the first run's parts and the library's
    // sheets. At launch the window is shown before they exist: until both
    // are handed over it shows its menus alone, and the menus do nothing.
    property var app: null
    property AppScene scene: null
    // The library window's services (none in tests of the shell), handed
    // over before the two above.
    property var windowServices: null
    readonly property bool ready: app !== null && scene !== null
    readonly property var updaterModel: scene ? scene.updater : null
    // Set by the application once this window's first frame has gone to be
    // drawn: the library (or the first run) is made while it is drawn.
    property bool firstFrameSynced: false
    // Set by the application once this window has shown its first frame;
    // the views a person does not see at first are made after it.
    property bool firstFrameShown: false

    width: 1280
    height: 840
    // The narrowest window that shows a clip's detail whole beside its
    // panel: the sidebar (240), the panel (344) and a note's page (288).
    minimumWidth: 880
    // Shown by the application once its frame and colour are set.
    visible: false
    title: "Kovi"

    menuBar: MenuBar {
        // A title is highlighted while its menu is open or the pointer is on
        // it: the bar alone keeps a title highlighted once its menu was closed
        // with a click on that title, after the pointer has gone.
        delegate: MenuBarItem {
            id: barItem
            onHoveredChanged: if (!hovered && !(menu && menu.visible)) highlighted = false
            Connections {
                target: barItem.menu
                function onAboutToShow() { barItem.highlighted = true }
                function onClosed() { if (!barItem.hovered) barItem.highlighted = false }
            }
        }
        Menu {
            title: qsTr("&Kovi")
            delegate: ShortcutMenuItem {}
            ShortcutMenuItem {
                text: "Check for Updates…"
                visible: window.ready && window.app.updaterConfigured
                enabled: window.ready && window.updaterModel.canCheck
                height: visible ? implicitHeight : 0
                onTriggered: if (window.ready) window.app.checkForUpdates()
            }
            Action {
                text: "Settings…"
                shortcut: "Ctrl+,"
                onTriggered: if (window.ready) window.app.openSettings()
            }
            MenuSeparator {}
            Action {
                text: "Close Window"
                shortcut: "Ctrl+W"
                onTriggered: window.close()
            }
            Action {
                text: "Quit Kovi"
                shortcut: "Ctrl+Q"
                onTriggered: if (window.ready) window.app.quit()
            }
        }
        Menu {
            id: captureMenu
            title: qsTr("&Capture")
            // Wide enough for the shortcut texts read when it opens.
            width: 280
            // The global shortcuts, read again each time the menu opens.
            property string areaHint: ""
            property string clipboardHint: ""
            onAboutToShow: {
                if (!window.ready)
                    return
                areaHint = window.app.hotKeyText("captureArea")
                clipboardHint = window.app.hotKeyText("saveClipboard")
            }
            ShortcutMenuItem {
                text: "Capture Area"
                hint: captureMenu.areaHint
                onTriggered: if (window.ready) window.app.captureScreen("area")
            }
            ShortcutMenuItem {
                text: "Capture Fullscreen"
                onTriggered: if (window.ready) window.app.captureScreen("fullscreen")
            }
            ShortcutMenuItem {
                text: "Capture Window…"
                onTriggered: if (window.ready) window.app.captureScreen("window")
            }
            MenuSeparator {}
            ShortcutMenuItem {
                text: "Save Clipboard"
                hint: captureMenu.clipboardHint
                onTriggered: if (window.ready) window.app.saveClipboard()
            }
        }
        Menu {
            title: qsTr("&Help")
            delegate: ShortcutMenuItem {}
            Action {
                text: "What's New in Kovi"
                onTriggered: if (window.ready) window.app.requestWhatsNew()
            }
            Action {
                text: "Send Feedback…"
                onTriggered: if (window.ready) window.app.sendFeedback()
            }
        }
    }

    Loader {
        anchors.fill: parent
        active: window.ready
        sourceComponent: RootView {
            app: window.app
            windowServices: window.windowServices
            scene: window.scene
            contentAllowed: window.firstFrameSynced
        }
    }

    // The updater's answers: named by its file, so that it is compiled, and
    // made, only after the first frame, as its first check comes seconds
    // later and a person's check comes from the menu.
    Loader {
        active: window.firstFrameShown && window.ready
        asynchronous: true
        onActiveChanged: {
            if (active && !item)
                setSource("qrc:/qt/qml/Kovi/FirstRun/qml/UpdateAlert.qml",
                          { updater: window.updaterModel, parent: window.contentItem })
        }
    }
}
