import QtQuick
import Kovi.Window
import Kovi.Detail
import Kovi.FirstRun

// The library window's content: the grid, its toolbar and overlays, the
// set-up checklist at the foot of the sidebar, and the What's New and
// extension set-up sheets.
Item {
    id: content
    property var services: null

    LibraryView {
        id: library
        anchors.fill: parent
        services: content.services
        detailComponent: Component {
            ClipDetailView {
                window: library.model
                services: typeof detailServices !== "undefined" ? detailServices : null
            }
        }
    }

    // At the foot of the sidebar (224 wide) while the set-up is open.
    SetupChecklistCard {
        id: checklist
        objectName: "setupChecklistCard"
        width: 224
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        progress: setupProgress
        onStepChosen: step => content.handleSetupStep(step)
    }

    ExtensionSetupSheet { id: extensionSheet; parent: content; setup: extensionSetup }
    WhatsNewSheetPopup { parent: content; sheet: whatsNew }

    // The checklist's steps: the whole library for a first save, the
    // extension set-up sheet, or the model choice (settings' AI tab until
    // the model sheet exists).
    function handleSetupStep(step) {
        if (step === "firstItem")
            library.model.selectCollection("")
        else if (step === "extensionEnabled")
            extensionSheet.open()
    }

    Component.onCompleted: firstRun.libraryWindowAppeared()
    Component.onDestruction: firstRun.libraryWindowDisappeared()
}
