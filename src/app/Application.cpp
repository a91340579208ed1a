#include "Application.h"

#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Kovi_StylePlugin)

#include "AddLinkDoor.h"
#include "AnalysisHost.h"
#include "analysis/ClipAnalyzer.h"
#include "analysis/clip/ClipModels.h"
#include "AppDelegate.h"
#include "BrimvaleApp.h"
#include "CaptureServerHost.h"
#include "ClipboardMonitor.h"
#include "FirstRunScene.h"
#include "firstrun/DirectUpdater.h"
#include "firstrun/TipCenter.h"
#include "platform/ClipboardSource.h"
#include "ForwardRequest.h"
#include "IntentHost.h"
#include "LibraryCheck.h"
#include "DetailPromptGenerator.h"
#include "McpLibrarySearch.h"
#include "LibraryWindowWiring.h"
#include "MenuBarModel.h"
#include "PendingServices.h"
#include "ServerAIClientAccess.h"
#include "SettingsCardRegeneration.h"
#include "SettingsScene.h"
#include "DesktopSearchSettingsIndex.h"
#include "TrayIcon.h"
#include "WindowShell.h"
#include "ingest/LinkImport.h"
#include "integration/OpenRequest.h"
#include "media/ImageStore.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Events.h"
#include "platform/Log.h"
#include "platform/MemoryPressure.h"
#include "platform/SingleInstanceChannel.h"
#include "search/LibrarySearch.h"
#include "search/SearchServices.h"
#include "sync/SyncImportProcessor.h"
#include "store/Persistence.h"
#include "window/StartupTrace.h"
#include "analysis/llm/TaggerModel.h"
#include "analysis/llm/VisualModelOffer.h"
#include "firstrun/SetupProgress.h"
#include "web/AddLinkModel.h"
#include "web/FaviconCache.h"
#include "web/HostResolver.h"
#include "web/PinnedHostProxy.h"

#include <QApplication>
#include <QDir>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QTimer>

#include <cstdio>

#ifndef KOVI_VERSION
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
constexpr int forwardTimeoutMs = 10000;
// How long a restarted Kovi waits for the one that started it to quit.
constexpr int restartWaitMs = 60000;

// Hands the request to the running Kovi; the exit status of this process:
// 0 when everything was taken, 1 when anything was refused or the running
// Kovi could not be reached.
int forward(int argc, char** argv, const QString& folder, const ForwardRequest& request)
{
    QCoreApplication core(argc, argv);
    const auto answered = SingleInstanceChannel::send(folder, request.toJson(), forwardTimeoutMs);
    const auto answer = answered.ok() ? ForwardAnswer::fromJson(answered.value()) : std::nullopt;
    if (!answer) {
        const QString why = answered.ok() ? QStringLiteral("unreadable answer") : answered.error().description();
        std::fprintf(stderr, "kovi: could not reach the running Kovi: %s\n", qPrintable(why));
        return 1;
    }
    for (const QString& refused : answer->refused)
        std::fprintf(stderr, "kovi: refused %s\n", qPrintable(refused));
    return answer->refused.isEmpty() ? 0 : 1;
}
// "kovi check-library": checks the library in the storage root without the
// running Kovi; the exit status says what it found.
int runLibraryCheck(int argc, char** argv, const QStringList& rest)
{
    QCoreApplication core(argc, argv);
    if (!rest.isEmpty()) {
        std::fprintf(stderr, "kovi check-library takes no arguments (KOVI_STORAGE_ROOT chooses the library)\n");
        return 2;
    }
    const LibraryCheckReport report = checkLibrary(store::PersistenceController::storageRoot());
    std::fputs(qPrintable(report.text()), report.exitCode() == 2 ? stderr : stdout);
    return report.exitCode();
}

// Where the CLIP model's files come from: their pinned hosts, or one https
// origin and its CA file for both (KOVI_MODEL_ORIGIN, KOVI_MODEL_CA_FILE), so
// that a test server on this computer can stand in for them. The files'
// sizes and digests are pinned either way.
analysis::DownloadOptions clipModelDownloadFromEnvironment()
{
    analysis::DownloadOptions options;
    const QUrl origin(qEnvironmentVariable("KOVI_MODEL_ORIGIN"));
    if (origin.isValid() && origin.scheme() == QLatin1String("https") && !origin.host().isEmpty()) {
        options.hosts.hub = origin;
        options.hosts.gitHubRaw = origin;
        options.caFile = qEnvironmentVariable("KOVI_MODEL_CA_FILE");
    }
    return options;
}
} // namespace

std::optional<QByteArray> answerForwarded(BrimvaleApp& app, const QByteArray& request)
{
    const auto parsed = ForwardRequest::fromJson(request);
    if (!parsed) {
        KOVI_LOG_WARN("app") << "refused a malformed request";
        return std::nullopt;
    }
    return app.handleRequest(*parsed).toJson();
}

int run(int argc, char** argv)
{
    // With KOVI_STARTUP_TRACE set, the start-up phases on stderr.
    window::StartupTrace startupTrace(window::StartupTrace::requestedByEnvironment());
    startupTrace.mark("main entered");
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (args.value(0) == QLatin1String("check-library"))
        return runLibraryCheck(argc, argv, args.mid(1));
    if (const auto intent = integration::parseIntentCommand(args, QDir::currentPath()))
        return runIntentCommand(argc, argv, *intent);
    const CommandLine cl = parseCommandLine(args, QDir::currentPath());
    for (const QString& w : cl.warnings)
        std::fprintf(stderr, "kovi: %s\n", qPrintable(w));
    if (cl.help) {
        std::fputs(qPrintable(usageText()), stdout);
        return 0;
    }
    if (!cl.error.isEmpty()) {
        std::fprintf(stderr, "%s\n\n%s", qPrintable(cl.error), qPrintable(usageText()));
        return 2;
    }

    // One Kovi per user: a later process forwards its arguments and exits
    // before it touches the display or the library.
    const auto folder = SingleInstanceChannel::runtimeFolder();
    std::unique_ptr<SingleInstanceChannel> instance;
    if (folder) {
        instance = std::make_unique<SingleInstanceChannel>(*folder);
        const auto role = cl.restartOf ? instance->claimAfter(*cl.restartOf, restartWaitMs) : instance->claim();
        if (role == SingleInstanceChannel::Role::secondary)
            return forward(argc, argv, *folder, cl.request);
    }

    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kovi"));
    QApplication::setApplicationVersion(QStringLiteral(KOVI_VERSION));
    QApplication::setOrganizationDomain(QStringLiteral("kovi.app"));
    QApplication::setDesktopFileName(QStringLiteral("kovi"));
    // Whether closing the last window quits is the delegate's decision.
    QApplication::setQuitOnLastWindowClosed(false);

    // The settings, the clock and the library, handed to every service made
    // below; the library's store opens when start-up reaches openStore.
    const std::unique_ptr<Defaults> defaultsFile = Defaults::atFile(Defaults::defaultFilePath());
    Defaults& defaults = *defaultsFile;
    SystemClock clock;
    store::PersistenceController persistence(store::PersistenceController::libraryOptions(), defaults, clock);
    // Every web download leaves through this proxy; it outlives the services
    // whose pools download.
    web::PinnedHostProxy webProxy(web::HostResolver::system());
    const web::FetchEnvironment fetch = web::FetchEnvironment::overSystem(webProxy);
    Events events;
    PendingServices services(persistence, fetch, defaults, clock, events);
    services.setClipModelDownload(clipModelDownloadFromEnvironment());
    // Where links and intents leave the item the library window opens next.
    integration::OpenRequest openRequest(events);
    SystemClipboard clipboard;
    // One look for push buttons in every window (the style falls back to Fusion).
    QQuickStyle::setStyle(QStringLiteral("Kovi.Style"));
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    startupTrace.mark("QML engine created");
    // The Add Link sheet, presented by the library window as `addLinkSheet`.
    web::AddLinkModel addLinkSheet;
    connectAddLinkSheet(addLinkSheet, [&services](const QUrl& url, const QUuid& clipId) {
        if (auto* pipeline = services.pipeline())
            (void)ingest::importLink(url, *pipeline, ingest::ImportContext{clipId, {}});
    });
    engine.rootContext()->setContextProperty(QStringLiteral("addLinkSheet"), &addLinkSheet);

    // The shell needs the application object and the application object
    // the shell; the shell only uses it when it makes a window. The settings
    // scene outlives the shell, whose settings window uses its model.
    std::optional<SettingsCardRegeneration> regeneration; // outlives the settings that call it
    std::optional<SettingsScene> settingsScene;
    std::unique_ptr<BrimvaleApp> brimvale;
    WindowShell shell(engine, nullptr);
    shell.setStartupTrace(&startupTrace);
    shell.setDefaults(&defaults);
    CaptureServerHost captureServer(
        persistence, fetch, defaults, clock, events, [&services] { return services.pipeline(); },
        [&] { brimvale->delegate().bringMainWindowToFront(); }, QStringLiteral(KOVI_VERSION));

    // First run, What's New, tips and the updater; the launch steps start the
    // updater and configure the tips through its role.
    FirstRunScene firstRun({defaults, events, clock,
                            [&](const QString& tab) {
                                brimvale->setSettingsTab(tab);
                                brimvale->openSettings();
                            },
                            shell, QStringLiteral(KOVI_VERSION), QStringLiteral(KOVI_BUILD_NUMBER),
                            firstrun::TipCenter::defaultFilePath(), [&persistence] {
                                const auto counted = persistence.mainContext().count(
                                    {QStringLiteral("Clip"), {}, {}, 0});
                                return counted.ok() ? counted.value() : -1;
                            },
                            [&openRequest] { return openRequest.takeWhatsNewRequest(); }});
    brimvale = std::make_unique<BrimvaleApp>(
        AppRoles{services, firstRun, services, services, captureServer, services, services, services}, openRequest,
        defaults, clock, shell, clipboard,
        BrimvaleApp::BuildInfo{QStringLiteral(KOVI_VERSION), QStringLiteral(KOVI_BUILD_NUMBER),
                               QStringLiteral(KOVI_SUPPORT_EMAIL)});
    shell.setApp(brimvale.get());
    firstRun.expose(engine);

    brimvale->init();
    firstRun.followLibrary(persistence.mainContext());
    ServerAIClientAccess aiClientAccess(captureServer);
    DesktopSearchSettingsIndex desktopSearchSetting(services, defaults);
    AnalysisHost* analysis = services.analysis();
    firstRun.offerModelChoice(engine, analysis ? &analysis->taggerModel() : nullptr);
    // The library window offers the visual model when a sample's detail closes.
    std::optional<analysis::VisualModelOffer> modelOffer;
    if (analysis) {
        analysis::TaggerModel* tagger = &analysis->taggerModel();
        modelOffer.emplace([&firstRun] { return firstRun.progress().aiModelChosen(); },
                           [tagger] { return tagger->status() == analysis::TaggerModel::Status::installed; });
    }
    engine.rootContext()->setContextProperty(QStringLiteral("visualModelOffer"), modelOffer ? &*modelOffer : nullptr);
    SettingsScene::Sources settingsSources;
    settingsSources.aiClients = &aiClientAccess;
    settingsSources.searchIndex = &desktopSearchSetting;
    settingsSources.updater = &firstRun.updater();
    settingsSources.taggingModels = analysis ? analysis->taggingModels() : nullptr;
    settingsSources.searchByMeaning = analysis ? &analysis->clipModels() : nullptr;
    if (analysis) {
        analysis::ClipAnalyzer* analyzer = &analysis->analyzer();
        regeneration.emplace(persistence.mainContext(),
                             [analyzer](const os::ObjectID& id) { analyzer->reanalyzeClip(id); });
        settingsSources.regeneration = &*regeneration;
        settingsSources.tagVocabulary = &analyzer->tagVocabulary();
    }
    settingsSources.syncAttemptFailed = [&persistence] { return persistence.cloudKitAttemptFailed(); };
    settingsSources.scheduleSweep = [&services] {
        if (auto* processor = services.syncImportProcessor())
            processor->scheduleSweep();
    };
    settingsScene.emplace(*brimvale, persistence, defaults, clock, events, services.hotKeys(), services.originalTransfer(),
                          &services.localOriginals(), settingsSources);
    shell.setSettingsModel(settingsScene->model());

    // Search follows the library from here on, and smart collections fill
    // themselves through the store's hooks. Meaning joins the keywords once
    // the CLIP encoders are installed.
    search::SearchServices searchServices(persistence.container(), clock,
                                          analysis ? analysis->clipModel() : nullptr);
    const auto windowServices = makeLibraryWindowServices(*brimvale, persistence, *services.imageStore(), defaults,
                                                          clock, events,
                                                          openRequest, services.progress(),
                                                          analysis ? analysis->pillModel() : nullptr,
                                                          &services.localOriginals(),
                                                          services.cloudSyncEvents(),
                                                          searchServices,
                                                          SampleImports{[&services] { return services.pipeline(); },
                                                                        [&firstRun, &modelOffer] {
                                                                            firstRun.progress().markFirstItemSaved();
                                                                            if (modelOffer)
                                                                                modelOffer->sampleImported();
                                                                        }});
    shell.setWindowServices(windowServices.get());
    IntentHost intentHost(
        services, searchServices, clock, openRequest, [&] { brimvale->delegate().bringMainWindowToFront(); },
        &addLinkSheet);
    // The AI-client tools search the library as the window does.
    search::LibrarySearch mcpSearch(searchServices.index(), analysis ? analysis->clipModel() : nullptr);
    captureServer.setMcpServices(
        std::make_unique<McpLibrarySearch>(&mcpSearch),
        mcpToolHooks(fetch, [&services](const os::ObjectID& note) {
            if (auto* host = services.analysis())
                host->analyzer().analyzeNote(note, false);
        }),
        &services.localOriginals());
    // The clip detail over the library window, presented as `detailServices`.
    // Its source button shows the site's icon from the library's favicon folder.
    web::FaviconCache detailFavicons(persistence.root(), fetch, clock);
    auto detailParts = makeDetailServiceParts(persistence, defaults, analysis, services.progress());
    detailParts.favicons = &detailFavicons;
    // Originals synced from another machine are fetched when their clip is shown.
    detailParts.localOriginals = &services.localOriginals();
    detailParts.images = services.imageStore();
    detailParts.regenerate = firstRun.offeringTaggingTip(std::move(detailParts.regenerate),
                                                         persistence.mainContext(),
                                                         analysis ? &analysis->taggerModel() : nullptr);
    detail::DetailServices detailServices(std::move(detailParts));
    std::optional<DetailPromptGenerator> detailPrompts;
    if (analysis) {
        detailPrompts.emplace(analysis->imagePromptGenerator(), persistence.mainContext(), services.localOriginals());
        detailServices.setPromptGenerator(&*detailPrompts);
    }
    engine.rootContext()->setContextProperty(QStringLiteral("detailServices"), &detailServices);

    // Memory pressure empties the image caches; the analysis is handed the
    // same source for its models.
    MemoryPressureMonitor memoryPressure(clock);
    memoryPressure.start();
    services.imageStore()->followMemoryPressure(memoryPressure);

    // Scenes: the library window, the tray with its menu, the settings
    // window (made when first asked for).
    if (!cl.background && !shell.showMainWindow())
        return 1;
    ClipboardMonitor clipboardMonitor(clipboard, services, clock);
    MenuBarModel menuModel(services, services, openRequest, clipboardMonitor,
                           [&] { brimvale->delegate().bringMainWindowToFront(); });
    TrayIcon tray(menuModel, defaults);

    // The doors that show nothing in the window (inbox, paste key, capture
    // server, hot keys, desktop search) open after its first frame.
    shell.afterFirstFrame([&] { brimvale->delegate().launch(); });

    // A second `kovi` waits (retrying) until this process listens.
    if (instance)
        instance->listenAsync([&](const QByteArray& bytes, const SingleInstanceChannel::Reply& reply) {
            if (!intentHost.answer(bytes, reply))
                reply(answerForwarded(*brimvale, bytes));
        });
    // This process's own links and files, once the event loop runs.
    if (!cl.request.reopen)
        QTimer::singleShot(0, brimvale.get(), [&] {
            for (const QString& refused : brimvale->handleRequest(cl.request).refused)
                std::fprintf(stderr, "kovi: refused %s\n", qPrintable(refused));
        });

    const int status = qapp.exec();
    // The windows' models go before the search, analysis and store they use,
    // and no import outlives the library it writes to.
    shell.destroyWindows();
    services.drain();
    engine.clearComponentCache();
    return status;
}

} // namespace kovi::app
