import QtQuick
import QtQuick.Controls
import Kovi.Window
import Kovi.Detail
import Kovi.FirstRun
import Kovi.Settings

// The library window's content: the grid, its toolbar and overlays, the
// set-up checklist at the top of the sidebar, and the What's New, extension
// set-up and AI model sheets.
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
        sidebarChecklist: Component {
            SetupChecklistCard {
                objectName: "setupChecklistCard"
                width: parent.width
                progress: setupProgress
                onStepChosen: step => content.handleSetupStep(step)
            }
        }
    }

    ExtensionSetupSheet { id: extensionSheet; parent: content; setup: extensionSetup }
    WhatsNewSheetPopup { parent: content; sheet: whatsNew }
    AIModelSetupSheet { id: modelSheet; parent: Overlay.overlay; model: taggerModel }
    VisualModelOfferSheet { id: modelOfferSheet; parent: Overlay.overlay; model: taggerModel }

    // The visual-model offer comes when a clip detail has closed and the
    // application's rule says so (after a sample photo was opened).
    property bool detailWasOpen: false
    Connections {
        target: library.model
        function onDetailChanged() {
            const open = library.model.openClipURI !== ""
            if (content.detailWasOpen && !open && typeof visualModelOffer !== "undefined" && visualModelOffer)
                visualModelOffer.detailClosed()
            content.detailWasOpen = open
        }
    }
    Connections {
        target: typeof visualModelOffer !== "undefined" ? visualModelOffer : null
        function onOfferRequested() { if (taggerModel) modelOfferSheet.open() }
    }

    // The checklist's steps: the whole library for a first save, the
    // extension set-up sheet, or the AI model sheet.
    function handleSetupStep(step) {
        if (step === "firstItem")
            library.model.selectCollection("")
        else if (step === "extensionEnabled")
            extensionSheet.open()
        else if (step === "aiModel" && taggerModel)
            modelSheet.open()
    }

    Component.onCompleted: firstRun.libraryWindowAppeared()
    Component.onDestruction: firstRun.libraryWindowDisappeared()
}
