import QtQuick
import QtQuick.Controls
import Kovi.App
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
    required property AppScene scene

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
                    services: content.scene.detailServices,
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
                        onActionTriggered: id => { if (id === "open-ai-tagging") content.scene.firstRun.openSettingsTab("ai") }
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
                onActionTriggered: id => { if (id === "open-ai") content.scene.firstRun.openSettingsTab("ai") }
            }
        }
        onAddLinkRequested: if (content.linkSheet) content.linkSheet.isPresented = true
        sidebarChecklist: Component {
            SetupChecklistCard {
                objectName: "setupChecklistCard"
                width: parent.width
                progress: content.scene.setupProgress
                onStepChosen: step => content.handleSetupStep(step)
            }
        }
    }

    readonly property var tips: scene.tipCenter

    // The window's title names the collection once its header has scrolled
    // away; otherwise the application's name.
    Binding {
        target: content.Window.window
        when: content.Window.window !== null
        property: "title"
        value: library.model.collections.windowTitle !== "" ? library.model.collections.windowTitle : "Kovi"
    }

    // The sheets and the smart collections explainer are hidden at first, so
    // they are made after the window's first frame, in the time between
    // frames (a window that does not say counts as shown). One that is to
    // show before then, or is opened before it was made, is made at once.
    readonly property bool windowShown: Window.window !== null && Window.window.firstFrameShown !== false
    function makeSheet(loader, now) {
        if (loader.active)
            return
        loader.asynchronous = !now
        loader.active = true
    }
    function makeSheets() {
        for (const loader of [smartExplainer, extensionSheet, whatsNewSheet, modelSheet, modelOfferSheet])
            makeSheet(loader, false)
        if (linkSheet)
            makeSheet(linkSheetLoader, false)
    }
    onWindowShownChanged: if (windowShown) makeSheets()
    function openSheet(loader) {
        if (loader.item) {
            loader.item.sheet.open()
        } else if (loader.active) {
            loader.openWhenLoaded = true // still being made
        } else {
            makeSheet(loader, true)
            loader.item.sheet.open()
        }
    }

    // Smart collections are explained once, before the first smart-collection sheet.
    readonly property var smartExplainerGate: library.model.collections.smartExplainer
    Loader {
        id: smartExplainer
        property bool openWhenLoaded: false
        active: false
        onLoaded: if (openWhenLoaded) item.sheet.open()
        sourceComponent: Item {
            readonly property alias sheet: explainer
            FeatureExplainerModal {
                id: explainer
                parent: Overlay.overlay
                readonly property var gate: content.smartExplainerGate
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
            }
        }
    }
    Connections {
        target: content.smartExplainerGate
        function onExplainerOpenChanged() { if (content.smartExplainerGate.explainerOpen) content.openSheet(smartExplainer) }
    }

    // The add menu's Link… sheet; it opens itself when it is made presented.
    readonly property var linkSheet: scene.addLinkSheet
    Loader {
        id: linkSheetLoader
        active: false
        sourceComponent: Item { AddLinkModalView { model: content.linkSheet } }
    }
    Connections {
        target: content.linkSheet
        function onIsPresentedChanged() { if (content.linkSheet.isPresented) content.makeSheet(linkSheetLoader, true) }
    }

    Loader {
        id: extensionSheet
        property bool openWhenLoaded: false
        active: false
        onLoaded: if (openWhenLoaded) item.sheet.open()
        sourceComponent: Item {
            readonly property alias sheet: extension
            ExtensionSetupSheet { id: extension; parent: content; setup: content.scene.extensionSetup }
        }
    }
    // What's New shows itself while its sheet is open.
    Loader {
        id: whatsNewSheet
        active: false
        sourceComponent: Item { WhatsNewSheetPopup { parent: content; sheet: content.scene.whatsNew } }
    }
    Connections {
        target: content.scene.whatsNew
        function onChanged() { if (content.scene.whatsNew.open) content.makeSheet(whatsNewSheet, true) }
    }
    Loader {
        id: modelSheet
        property bool openWhenLoaded: false
        active: false
        onLoaded: if (openWhenLoaded) item.sheet.open()
        sourceComponent: Item {
            readonly property alias sheet: setupSheet
            AIModelSetupSheet { id: setupSheet; parent: Overlay.overlay; model: content.scene.taggerModel }
        }
    }
    Loader {
        id: modelOfferSheet
        property bool openWhenLoaded: false
        active: false
        onLoaded: if (openWhenLoaded) item.sheet.open()
        sourceComponent: Item {
            readonly property alias sheet: offerSheet
            VisualModelOfferSheet { id: offerSheet; parent: Overlay.overlay; model: content.scene.taggerModel }
        }
    }

    // The visual-model offer comes when a clip detail has closed and the
    // application's rule says so (after a sample photo was opened).
    property bool detailWasOpen: false
    Connections {
        target: library.model.navigator
        function onDetailChanged() {
            const open = library.model.navigator.openClipURI !== ""
            if (content.detailWasOpen && !open && content.scene.visualModelOffer)
                content.scene.visualModelOffer.detailClosed()
            content.detailWasOpen = open
        }
    }
    Connections {
        target: content.scene.visualModelOffer
        function onOfferRequested() { if (content.scene.taggerModel) content.openSheet(modelOfferSheet) }
    }

    // The checklist's steps: the whole library for a first save, the
    // extension set-up sheet, or the AI model sheet.
    function handleSetupStep(step) {
        if (step === "firstItem")
            library.model.imports.startFirstSave()
        else if (step === "extensionEnabled")
            content.openSheet(extensionSheet)
        else if (step === "aiModel" && content.scene.taggerModel)
            content.openSheet(modelSheet)
    }

    Component.onCompleted: {
        scene.firstRun.libraryWindowAppeared()
        if (scene.whatsNew.open)
            makeSheet(whatsNewSheet, true)
        if (linkSheet && linkSheet.isPresented)
            makeSheet(linkSheetLoader, true)
        if (windowShown)
            makeSheets()
    }
    Component.onDestruction: scene.firstRun.libraryWindowDisappeared()
}
