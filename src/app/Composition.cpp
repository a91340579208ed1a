/*
 * Builds the whole object graph and ties its parts together. The constructor makes the window
 * shell first, then the services, the start-up sequence and the scenes; wire() then makes the
 * connections that need both ends to exist, and start() adds the tray and launches the delegate
 * after the first frame. Many parts are joined by callbacks that capture the composition, and some
 * of these are created before the member they use, so they must not be called while construction
 * is still under way. The private helpers only assemble constructor arguments and run in the
 * middle of that construction.
 */
#include "Composition.h"

#include "AddLinkDoor.h"
#include "AppDelegate.h"
#include "LibraryWindowWiring.h"
#include "McpLibrarySearch.h"
#include "analysis/ClipAnalyzer.h"
#include "analysis/clip/ClipModels.h"
#include "analysis/llm/TaggerModel.h"
#include "firstrun/DirectUpdater.h"
#include "firstrun/SetupProgress.h"
#include "firstrun/TipCenter.h"
#include "ingest/LinkImport.h"
#include "platform/ColorScheme.h"
#include "platform/WebAddress.h"
#include "servers/ServerSettingsModel.h"
#include "sync/SyncImportProcessor.h"
#include "web/HostResolver.h"
#include "window/StartupTrace.h"

#include <QDBusConnection>


#ifndef KOVI_VERSION
// These fallbacks keep the file compiling when the build defines none of them, since
// QStringLiteral below needs a literal.
#define KOVI_VERSION ""
#endif
#ifndef KOVI_BUILD_NUMBER
#define KOVI_BUILD_NUMBER ""
#endif
#ifndef KOVI_SUPPORT_EMAIL
#define KOVI_SUPPORT_EMAIL ""
#endif

namespace kovi::app {

namespace {
// Where the CLIP model's files come from: their pinned hosts, or one https
// origin and its CA file for both (KOVI_MODEL_ORIGIN, KOVI_MODEL_CA_FILE), so
// that a test server on this computer can stand in for them. The files'
// sizes and digests are pinned either way.
analysis::DownloadOptions clipModelDownloadFromEnvironment()
{
    analysis::DownloadOptions options;
    const QUrl origin(qEnvironmentVariable("KOVI_MODEL_ORIGIN"));
    // An unset or non-https origin leaves the default options untouched, and the CA file variable
    // is then not read either.
    if (platform::isHttpsAddress(origin)) {
        options.hosts.hub = origin;
        options.hosts.gitHubRaw = origin;
        options.caFile = qEnvironmentVariable("KOVI_MODEL_CA_FILE");
    }
    return options;
}
} // namespace

// The base class constructor has finished by the time the body runs, so the mark falls after the
// engine's own set-up.
Composition::QmlEngine::QmlEngine(window::StartupTrace& trace) { trace.mark("QML engine created"); }

// The member order in the struct matters: the menu is built over the clipboard monitor and the
// icon over the menu, and they are destroyed the other way round.
Composition::Tray::Tray(Composition& kovi)
    : clipboardMonitor(kovi.clipboard, kovi.core.ingestHost, kovi.clock),
      menu(kovi.core.capture, kovi.core.library, kovi.openRequest, clipboardMonitor, [&kovi] { kovi.bringToFront(); }),
      icon(menu, kovi.defaults)
{
}

// Members are initialized in the order the header declares them, whatever the order here, so
// moving a declaration can hand a constructor something not yet made. Two members do not appear in
// this list because the header initializes them: releaseWindows, and startUpSequence, which runs
// brimvale.init() right after brimvale is made. Everything from aiClientAccess on is therefore
// built after the launch steps have run.
Composition::Composition(window::StartupTrace& trace, bool windowAtLaunch)
    : defaultsFile(Defaults::atFile(Defaults::defaultFilePath())),
      defaults(*defaultsFile),
      qmlEngine(std::make_unique<QmlEngine>(trace)),
      windowShell([&] {
          auto made = std::make_unique<WindowShell>(*qmlEngine, nullptr);
          // The settings, trace and colour scheme are given to the shell before the early window
          // is shown, so that its first frame can already use them.
          made->setDefaults(&defaults);
          made->setStartupTrace(&trace);
          made->followColorScheme(std::make_unique<DesktopColorScheme>(QDBusConnection::sessionBus()));
          // A window that cannot be made now is tried again in start().
          if (windowAtLaunch)
              made->showBeforeServices();
          return made;
      }()),
      persistence(store::PersistenceController::libraryOptions(), defaults, clock),
      webProxy(web::HostResolver::system()),
      fetch(web::FetchEnvironment::overSystem(webProxy)),
      core({persistence, fetch, defaults, clock, events}, {{}, clipModelDownloadFromEnvironment()}),
      openRequest(events),
      engine(*qmlEngine),
      shell(*windowShell),
      captureServer(persistence, fetch, defaults, clock, events, core.ingestHost.pipeline(), [this] { bringToFront(); },
                    QStringLiteral(KOVI_VERSION)),
      firstRun(firstRunParts()),
      brimvale(roles(), openRequest, defaults, clock, shell, clipboard,
               BrimvaleApp::BuildInfo{QStringLiteral(KOVI_VERSION), QStringLiteral(KOVI_BUILD_NUMBER),
                                      QStringLiteral(KOVI_SUPPORT_EMAIL)}),
      aiClientAccess(captureServer),
      desktopSearchSetting(core.desktopSearch, defaults),
      modelOffer([this] { return firstRun.progress().aiModelChosen(); },
                 [this] {
                     return core.analysisHost.taggerModel().status() == analysis::TaggerModel::Status::installed;
                 }),
      regeneration(persistence.mainContext(),
                   [this](const os::ObjectID& id) { core.analysisHost.analyzer().reanalyzeClip(id); }, core.progress),
      settingsScene(brimvale, persistence, defaults, clock, events, &core.capture.hotKeys(),
                    core.originals.transfer(), &core.originals.local(), settingsSources()),
      searchServices(persistence.container(), clock, core.analysisHost.clipModel(), core.language),
      windowServices(makeWindowServices()),
      intents(core, searchServices, clock, openRequest, [this] { bringToFront(); }, &addLinkSheet),
      mcpSearch(searchServices.index(), core.analysisHost.clipModel()),
      detailFavicons(persistence.root(), fetch, clock),
      detailServices(detailParts()),
      detailPrompts(core.analysisHost.imagePromptGenerator(), persistence.mainContext(), core.originals.local()),
      scene({firstRun, &core.analysisHost.taggerModel(), &addLinkSheet, &modelOffer, &detailServices}),
      memoryPressure(clock)
{
    wire(trace);
}

// The body runs while all members are still alive; afterwards they go in reverse order, the tray
// first. Work that needs several of them at once, such as letting imports finish, therefore
// belongs here.
Composition::~Composition()
{
    // The analyses' long jobs begin to stop first and wind down while the
    // rest goes. The windows' models go before the search, analysis and store
    // they use, and no import outlives the library it writes to.
    core.analysisHost.analyzer().stop();
    shell.destroyWindows();
    core.drain();
}

// Called while firstRun is being initialized, before brimvale exists. The settings callback below
// only captures this and reaches brimvale when it is called.
FirstRunScene::Parts Composition::firstRunParts()
{
    return {defaults,
            events,
            clock,
            [this](const QString& tab) {
                // The tab is stored before the window is asked for, so that settings open on the
                // requested page.
                brimvale.setSettingsTab(tab);
                brimvale.openSettings();
            },
            shell,
            QStringLiteral(KOVI_VERSION),
            QStringLiteral(KOVI_BUILD_NUMBER),
            firstrun::TipCenter::defaultFilePath(),
            [this] {
                // A failed count gives -1, which keeps it apart from an empty library's 0.
                const auto counted = persistence.mainContext().count({QStringLiteral("Clip"), {}, {}, 0});
                return counted.ok() ? counted.value() : -1;
            },
            [this] { return openRequest.takeWhatsNewRequest(); }};
}

// The values are matched to the fields of AppRoles by position, so the order here has to follow
// that struct.
AppRoles Composition::roles()
{
    return {core.library,    firstRun,     core.syncImports, core.analysisHost, captureServer,
            core.capture,    core.ingestHost, core.desktopSearch};
}

SettingsScene::Sources Composition::settingsSources()
{
    SettingsScene::Sources sources;
    sources.aiClients = &aiClientAccess;
    sources.serverProblem = [this] {
        // There is no settings model until the capture server has been started; until then no
        // problem is reported.
        auto* server = captureServer.settings();
        return server ? server->serverProblem() : QString();
    };
    sources.searchIndex = &desktopSearchSetting;
    // The addresses taken in this function belong to members declared before settingsScene, and
    // must stay so for the scene to be built over finished objects.
    sources.updater = &firstRun.updater();
    sources.taggingModels = core.analysisHost.taggingModels();
    sources.searchByMeaning = &core.analysisHost.clipModels();
    sources.regeneration = &regeneration;
    sources.tagVocabulary = &core.analysisHost.analyzer().tagVocabulary();
    sources.syncAttemptFailed = [this] { return persistence.cloudKitAttemptFailed(); };
    sources.scheduleSweep = [this] {
        // There may be no processor, and a sweep asked for then does nothing.
        if (auto* processor = core.syncImports.processor())
            processor->scheduleSweep();
    };
    return sources;
}

std::unique_ptr<window::WindowServices> Composition::makeWindowServices()
{
    // The pipeline is looked up when a sample is imported. The second callback records the first
    // saved item before it tells the model offer, which can then propose the visual model.
    SampleImports samples{[this] { return &core.ingestHost.pipeline(); },
                          [this] {
                              firstRun.progress().markFirstItemSaved();
                              modelOffer.sampleImported();
                          }};
    return makeLibraryWindowServices(brimvale, persistence, core.images, defaults, clock, events, openRequest,
                                     core.progress, &core.analysisHost.analyzer(),
                                     core.analysisHost.pillModel(), &core.originals.local(),
                                     core.syncEngine.events(), searchServices, std::move(samples));
}

detail::DetailServices::Parts Composition::detailParts()
{
    auto parts = makeDetailServiceParts(persistence, defaults, &core.analysisHost, core.progress);
    parts.favicons = &detailFavicons;
    // Originals synced from another machine are fetched when their clip is shown.
    parts.localOriginals = &core.originals.local();
    parts.images = &core.images;
    // The regenerate action is moved out, wrapped by the first-run scene and put back in the same
    // field, so the detail calls the wrapper. This has to follow makeDetailServiceParts(), which
    // supplies the action being wrapped.
    parts.regenerate = firstRun.offeringTaggingTip(std::move(parts.regenerate), persistence.mainContext(),
                                                   &core.analysisHost.taggerModel());
    return parts;
}

void Composition::wire(window::StartupTrace& trace)
{
    // The sheet supplies the clip's id, which goes into the import context with the link. The
    // import's result is dropped on purpose, hence the cast to void.
    connectAddLinkSheet(addLinkSheet, [this](const QUrl& url, const QUuid& clipId) {
        (void)ingest::importLink(url, core.ingestHost.pipeline(), ingest::ImportContext{clipId, {}});
    });
    shell.setSettingsModel(settingsScene.model());
    shell.setWindowServices(windowServices.get());
    firstRun.expose(engine);
    firstRun.followLibrary(persistence.mainContext());
    firstRun.offerModelChoice(&core.analysisHost.taggerModel());
    // Has to happen before the capture server starts, which reads these services only while it is
    // being built. The launch queued in start() comes later than this.
    captureServer.setMcpServices(std::make_unique<McpLibrarySearch>(&mcpSearch),
                                 mcpToolHooks(fetch,
                                              [this](const os::ObjectID& note) {
                                                  core.analysisHost.analyzer().analyzeNote(note, false);
                                              }),
                                 &core.originals.local());
    detailServices.setPromptGenerator(&detailPrompts);
    memoryPressure.start();
    core.images.followMemoryPressure(memoryPressure);
    trace.mark("services made");
    // Last: a library window shown already makes the library once it has
    // the scene.
    shell.setApp(&brimvale);
    shell.setScene(&scene);
}

bool Composition::start(bool background)
{
    // A background start skips the window and cannot fail here. Otherwise a window that cannot be
    // made ends the start before the tray exists or any launch is queued.
    if (!background && !shell.showMainWindow())
        return false;
    // The tray is optional because its clipboard monitor tests the clipboard as soon as it is
    // made; it is put off to this point, when everything it refers to is ready.
    tray.emplace(*this);
    // The doors that show nothing in the window (inbox, paste key, capture
    // server, hot keys, desktop search) open after its first frame.
    shell.afterFirstFrame([this] {
        core.images.warmUp();
        brimvale.delegate().launch();
    });
    return true;
}

// The delegate is made by the first launch step, so this works only once startUpSequence has run.
// The callbacks handed out earlier, to the capture server for one, rely on being called after
// that.
void Composition::bringToFront() { brimvale.delegate().bringMainWindowToFront(); }

} // namespace kovi::app
