#pragma once
// What the running Kovi is made of. The members are made in the order they
// are declared and destroyed in reverse: the settings, clock and store
// controller; the core services, whose first step opens the store; then the
// application structure with its start-up sequence and the scenes over them
// (windows, first run, settings, search, intents, the clip detail). Nothing
// is shown until start().
#include "AppScene.h"
#include "BrimvaleApp.h"
#include "CaptureServerHost.h"
#include "ClipboardMonitor.h"
#include "CoreServices.h"
#include "DesktopSearchSettingsIndex.h"
#include "DetailPromptGenerator.h"
#include "FirstRunScene.h"
#include "IntentHost.h"
#include "MenuBarModel.h"
#include "ServerAIClientAccess.h"
#include "SettingsCardRegeneration.h"
#include "SettingsScene.h"
#include "TrayIcon.h"
#include "WindowShell.h"
#include "analysis/llm/VisualModelOffer.h"
#include "detail/DetailServices.h"
#include "integration/OpenRequest.h"
#include "platform/ClipboardSource.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Events.h"
#include "platform/MemoryPressure.h"
#include "search/LibrarySearch.h"
#include "search/SearchServices.h"
#include "store/Persistence.h"
#include "web/AddLinkModel.h"
#include "web/BoundedDownload.h"
#include "web/FaviconCache.h"
#include "web/PinnedHostProxy.h"
#include "window/WindowServices.h"

#include <QQmlApplicationEngine>
#include <memory>
#include <optional>

namespace kovi::window {
class StartupTrace;
}

namespace kovi::app {

struct Composition {
    // trace: marks the start-up phases; outlives this object. windowAtLaunch:
    // whether the library window opens now; it is shown before the services
    // are made, and gets them when they are.
    Composition(window::StartupTrace& trace, bool windowAtLaunch);
    // The windows go first, then every import still running finishes.
    ~Composition();

    // The library window (unless Kovi starts in the background), the tray
    // and the launch steps, in this order. False when the library window
    // could not be made.
    bool start(bool background);
    // The one way every door shows the library window.
    void bringToFront();

    // The settings, the clock and the library's store controller.
    std::unique_ptr<Defaults> defaultsFile;
    Defaults& defaults;

    // The windows' QML engine (the shell puts Kovi's modules on its import path).
    struct QmlEngine : QQmlApplicationEngine {
        explicit QmlEngine(window::StartupTrace& trace);
    };
    // The engine and the windows' shell are made before the services, so
    // that the library window can show its first frame meanwhile. They go
    // where `releaseWindows` stands below, as if declared there: before the
    // services the windows show.
    std::unique_ptr<QmlEngine> qmlEngine;
    std::unique_ptr<WindowShell> windowShell;
    SystemClock clock;
    store::PersistenceController persistence;
    // Every web download leaves through this proxy; it outlives the services
    // whose pools download.
    web::PinnedHostProxy webProxy;
    const web::FetchEnvironment fetch;
    Events events;
    // Opens the store, then makes the services the library runs on.
    CoreServices core;

    // Where links and intents leave the item the library window opens next.
    integration::OpenRequest openRequest;
    SystemClipboard clipboard;
    QmlEngine& engine;
    // The Add Link sheet, presented by the library window.
    web::AddLinkModel addLinkSheet;
    WindowShell& shell;
    struct ReleaseWindows {
        Composition& kovi;
        ~ReleaseWindows()
        {
            kovi.windowShell.reset();
            kovi.qmlEngine.reset();
        }
    } releaseWindows{*this};
    CaptureServerHost captureServer;
    // First run, What's New, tips and the updater.
    FirstRunScene firstRun;
    // The application structure, exposed to QML as `app`.
    BrimvaleApp brimvale;
    // Its start-up sequence runs here, before the scenes below are made over
    // what it started and repaired.
    struct StartUpSequence {
        explicit StartUpSequence(BrimvaleApp& app) { app.init(); }
    } startUpSequence{brimvale};
    ServerAIClientAccess aiClientAccess;
    DesktopSearchSettingsIndex desktopSearchSetting;
    // The library window offers the visual model when a sample's detail closes.
    analysis::VisualModelOffer modelOffer;
    SettingsCardRegeneration regeneration;
    SettingsScene settingsScene;
    // Search follows the library from here on, and smart collections fill
    // themselves through the store's hooks. Meaning joins the keywords once
    // the CLIP encoders are installed.
    search::SearchServices searchServices;
    std::unique_ptr<window::WindowServices> windowServices;
    IntentHost intents;
    // The AI-client tools search the library as the window does.
    search::LibrarySearch mcpSearch;
    // The clip detail over the library window; its source button shows the site's icon from the library's favicons.
    web::FaviconCache detailFavicons;
    detail::DetailServices detailServices;
    DetailPromptGenerator detailPrompts;
    // What the library window's QML is handed besides `app` and its services.
    AppScene scene;
    // Memory pressure empties the image caches.
    MemoryPressureMonitor memoryPressure;
    // The tray with its menu, made once the library window is up.
    struct Tray {
        explicit Tray(Composition& kovi);
        ClipboardMonitor clipboardMonitor;
        MenuBarModel menu;
        TrayIcon icon;
    };
    std::optional<Tray> tray;

private:
    FirstRunScene::Parts firstRunParts();
    AppRoles roles();
    SettingsScene::Sources settingsSources();
    std::unique_ptr<window::WindowServices> makeWindowServices();
    detail::DetailServices::Parts detailParts();
    void wire(window::StartupTrace& trace);
};

} // namespace kovi::app
