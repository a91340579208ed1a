import QtQuick
import QtQuick.Controls
import Kovi.Window
import Kovi.Detail
import Kovi.FirstRun
import Kovi.Settings
import Kovi.Web

// The library window's content: the grid, its toolbar and overlays, the
// set-up checklist under the sidebar's list, the tips, the smart collections
// explainer, and the What's New, extension set-up, Add Link and AI model
// sheets.
Item {
    id: content
    property var services: null

    LibraryView {
        id: library
        anchors.fill: parent
        services: content.services
        // The clip detail, named by its file so that its media modules load
        // only when it is made (after the window's first frame).
        detailComponent: Component {
            Loader {
                asynchronous: true
                Component.onCompleted: setSource("qrc:/qt/qml/Kovi/Detail/qml/ClipDetailView.qml", {
                    window: library.model,
                    services: typeof detailServices !== "undefined" ? detailServices : null,
                    regenerateTip: regenerateTip
                })
                // Offered after Regenerate while no downloaded tagging model is in use.
                Component {
                    id: regenerateTip
                    TipView {
                        objectName: "advancedVisualTaggingTip"
                        tipCenter: content.tips
                        tipId: "AdvancedVisualTaggingTip"
                        symbol: "sparkles"
                        title: "Want more precise tags?"
                        message: "Advanced Visual Tagging recognizes finer objects, styles, and context, entirely on your computer."
                        actionId: "open-ai-tagging"
                        actionTitle: "Open AI Tagging"
                        onActionTriggered: id => { if (id === "open-ai-tagging") firstRun.openSettingsTab("ai") }
                    }
                }
            }
        }
        // A faster way to save, under the Add button; its action does nothing.
        addMenuTip: Component {
            TipView {
                objectName: "fasterCaptureTip"
                tipCenter: content.tips
                tipId: "FasterCaptureTip"
                symbol: "bolt.fill"
                title: "A faster way to save"
                message: "Drag files into this window, or copy an image or link and press Ctrl+V."
            }
        }
        // Connecting AI apps, above the grid: its action opens the AI settings.
        gridTip: Component {
            TipView {
                objectName: "connectAITip"
                tipCenter: content.tips
                tipId: "ConnectAITip"
                symbol: "sparkles"
                title: "Your AI apps can search this library"
                message: "Claude and other AI apps on this computer can find your saves and add links, notes and tags for you. Everything stays local."
                actionId: "open-ai"
                actionTitle: "Connect an App"
                onActionTriggered: id => { if (id === "open-ai") firstRun.openSettingsTab("ai") }
            }
        }
        onAddLinkRequested: if (content.linkSheet) content.linkSheet.isPresented = true
        sidebarChecklist: Component {
            SetupChecklistCard {
                objectName: "setupChecklistCard"
                width: parent.width
                progress: setupProgress
                onStepChosen: step => content.handleSetupStep(step)
            }
        }
    }

    readonly property var tips: typeof tipCenter !== "undefined" ? tipCenter : null

    // The window's title names the collection once its header has scrolled
    // away; otherwise the application's name.
    Binding {
        target: content.Window.window
        when: content.Window.window !== null
        property: "title"
        value: library.model.collections.windowTitle !== "" ? library.model.collections.windowTitle : "Kovi"
    }

    // Smart collections are explained once, before the first smart-collection sheet.
    FeatureExplainerModal {
        id: smartExplainer
        parent: Overlay.overlay
        readonly property var gate: library.model.collections.smartExplainer
        symbolName: "bolt.fill"
        title: "Smart Collections"
        summary: "A search you keep. It collects on its own from here:"
        points: [{ symbol: "bolt.fill", text: "New saves that match join automatically" },
                 { symbol: "hand.raised", text: "Anything you remove stays out" },
                 { symbol: "slider.horizontal.3", text: "Change the condition whenever you like" }]
        buttonTitle: "OK"
        onContinued: gate.continueToSheet()
        // After the button, continued has already taken the explainer down.
        onClosed: Qt.callLater(() => { if (gate) gate.explainerClosed() })
        Connections {
            target: smartExplainer.gate
            function onExplainerOpenChanged() { if (smartExplainer.gate.explainerOpen) smartExplainer.open() }
        }
    }

    // The add menu's Link… sheet.
    readonly property var linkSheet: typeof addLinkSheet !== "undefined" ? addLinkSheet : null
    Loader {
        active: content.linkSheet !== null
        sourceComponent: Item { AddLinkModalView { model: content.linkSheet } }
    }

    ExtensionSetupSheet { id: extensionSheet; parent: content; setup: extensionSetup }
    WhatsNewSheetPopup { parent: content; sheet: whatsNew }
    AIModelSetupSheet { id: modelSheet; parent: Overlay.overlay; model: taggerModel }
    VisualModelOfferSheet { id: modelOfferSheet; parent: Overlay.overlay; model: taggerModel }

    // The visual-model offer comes when a clip detail has closed and the
    // application's rule says so (after a sample photo was opened).
    property bool detailWasOpen: false
    Connections {
        target: library.model.navigator
        function onDetailChanged() {
            const open = library.model.navigator.openClipURI !== ""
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
            library.model.imports.startFirstSave()
        else if (step === "extensionEnabled")
            extensionSheet.open()
        else if (step === "aiModel" && taggerModel)
            modelSheet.open()
    }

    Component.onCompleted: firstRun.libraryWindowAppeared()
    Component.onDestruction: firstRun.libraryWindowDisappeared()
}
