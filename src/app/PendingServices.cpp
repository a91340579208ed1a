/*
 * Builds the application's services around one library store and forwards the start-up roles to
 * them. The constructor makes what can exist without a store; openStore() then installs the
 * store's hooks, opens it, and makes the transport of originals, the analysis and the ingest
 * pipeline, in that order, since each is handed to the next. Services hold raw pointers and
 * references to one another, so the destructor takes them down users first. Until openStore() has
 * run, the calls that need the pipeline, the analysis or the hot keys do nothing or return an
 * empty answer.
 */
#include "PendingServices.h"

#include "Pending.h"
#include "collections/CollectionIcon.h"
#include "AnalysisHost.h"
#include "analysis/ClipAnalyzer.h"
#include "analysis/IngestProgress.h"
#include "analysis/clip/ClipModels.h"
#include "capture/CapturePill.h"
#include "capture/HotKeyCenter.h"
#include "capture/ScreenCapture.h"
#include "ingest/FileImports.h"
#include "ingest/InboxDoor.h"
#include "ingest/InterruptedImports.h"
#include "ingest/IngestPipeline.h"
#include "ingest/ClipboardIntake.h"
#include "integration/DesktopSearchIndexer.h"
#include "media/ImageStore.h"
#include "media/VideoFrames.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/hotkeys/GlobalHotKeys.h"
#include "platform/synctarget/SyncTarget.h"
#include "platform/Events.h"
#include "platform/NetworkPathMonitor.h"
#include "platform/SleepWatcher.h"
#include "platform/hotkeys/GlobalHotKeys.h"
#include "analysis/llm/TaggerModel.h"
#include "sync/ExportWorkspace.h"
#include "sync/CloudSyncEvents.h"
#include "sync/MediaBackfill.h"
#include "sync/NetworkPolicy.h"
#include "sync/OriginalSync.h"
#include "sync/SyncEngine.h"
#include "sync/SyncInstall.h"
#include "sync/SyncTargetSetting.h"
#include "sync/LocalOriginals.h"
#include "sync/TargetOriginalTransfer.h"
#include "sync/SyncImportProcessor.h"
#include "web/FaviconCache.h"
#include "web/LinkPreview.h"
#include "store/ClipOperations.h"
#include "store/DeepLink.h"
#include "store/LaunchRepairs.h"
#include "store/Persistence.h"
#include "store/StoreHooks.h"

#include <QDir>
#include <QtConcurrent/QtConcurrentRun>


namespace kovi::app {

// The transport of originals starts as the unavailable one, so originalTransfer() has an object to
// return even when no sync target is ever configured.
PendingServices::PendingServices(store::PersistenceController& persistence, const web::FetchEnvironment& fetch,
                                 Defaults& defaults, Clock& clock, Events& events)
    : m_persistence(persistence),
      m_fetch(fetch),
      m_defaults(defaults),
      m_clock(clock),
      m_events(events),
      m_originals(std::make_unique<sync::UnavailableOriginalTransfer>()),
      m_progress(std::make_unique<analysis::IngestProgress>()),
      m_pill(std::make_unique<capture::CapturePill>(clock))
{
    m_syncEvents = std::make_unique<sync::CloudSyncEvents>(m_defaults, m_clock);
    m_pathMonitor = std::make_unique<QtNetworkPathMonitor>();
    // The policy takes a reference to the path monitor, so the monitor has to be made first.
    m_networkPolicy = std::make_unique<sync::NetworkPolicy>(*m_pathMonitor);
}

// Users go before what they use: the services that start work are removed first, then running
// imports are drained, and the transport of originals goes near the end.
PendingServices::~PendingServices()
{
    // The processor holds raw pointers to the transport, the network policy and the sleep watcher,
    // and its callbacks reach the analysis and the progress, so it goes before all of them.
    m_syncProcessor.reset();
    m_mediaBackfill.reset();
    m_desktopSearch.reset();
    // The center works through a reference to the backend, so it goes first. Its handlers also
    // point to the screen capture and the pipeline, which are still alive here.
    m_hotKeys.reset();
    m_hotKeyBackend.reset();
    m_capture.reset();
    // Hot keys and screen capture are gone by now and cannot add imports while this waits. The
    // pipeline's steps still need the analysis and the transport, so both are kept until the wait
    // is over.
    drain();
    m_pipeline.reset();
    m_analysis.reset();
    // The pipeline that asks for link previews no longer exists, so the pool is waited on after
    // its last source of previews. The removal of abandoned export folders runs on this pool too.
    m_webWorkers.waitForDone();
    m_syncEngine.reset();
    // The persistence is held by reference and is not destroyed here, so hooks that lead back into
    // this object's services are cleared before those services go.
    store::StoreHooks& hooks = m_persistence.hooks();
    hooks.isSyncActive = {};
    hooks.startMirroring = {};
    sync::TargetOriginalTransfer::removeStoreHooks(hooks);
    // The failure report captures a raw pointer to the transport, so it is replaced by an empty
    // function before m_originals is reset.
    m_syncEvents->setUploadFailures({});
    // LocalOriginals was made with a reference to *m_originals and must go before it.
    m_localOriginals.reset();
    m_originals.reset();
    analysis::IngestProgress::removeStoreHook(hooks);
    hooks.evictImages = nullptr;
}

// Does nothing before openStore() has made the pipeline, so quitting early is no special case.
void PendingServices::drain()
{
    if (m_pipeline)
        m_pipeline->drain();
}

// Wires the pipeline, screen capture and hot keys together. The analysis must already exist, as it
// is dereferenced without a check, and m_originals must hold its final transport, because the
// callbacks keep the raw pointer.
void PendingServices::makeIngest()
{
    const QString root = m_persistence.root();
    // The callback below owns a share of the cache, which therefore lives as long as any copy of
    // that callback and needs no member here.
    auto favicons = std::make_shared<web::FaviconCache>(root, m_fetch, m_clock);
    ingest::IngestServices services;
    services.prefetchFavicon = [favicons](const QString& page) { favicons->prefetchFaviconTask(page); };
    sync::OriginalTransfer* originals = m_originals.get();
    // Asked at each call instead of being stored once, so the pipeline sees the transport's
    // current state.
    services.isSyncActive = [originals] { return originals->syncActive(); };
    services.uploadVideoOriginal = [originals](const QUuid& id, const QString& path, const QString& name) {
        sync::UploadRequest request;
        request.role = sync::OriginalSync::Role::video;
        request.clipID = id;
        request.path = path;
        request.fileName = name;
        request.evictAfterUpload = true;
        originals->upload(request);
    };
    QThreadPool* webWorkers = &m_webWorkers;
    const web::FetchEnvironment* fetch = &m_fetch;
    // The last field is true only when there is an image and it is not the page's OG image. For
    // example, image data with usedOGImage false gives true; empty data, or usedOGImage true,
    // gives false.
    services.fetchLinkPreview = [webWorkers, fetch](const QUrl& link) {
        return web::LinkPreview::fetch(link, *webWorkers, *fetch).then([](const web::LinkPreview::Result& r) {
            return ingest::LinkPreviewData{r.imageData, r.ext, r.title, r.description,
                                           !r.usedOGImage && !r.imageData.isEmpty()};
        });
    };
    services.posterFrame = [](const QString& path) { return media::VideoFrames::posterFrameData(path); };
    analysis::ClipAnalyzer* analyzer = &m_analysis->analyzer();
    // The second argument is ignored: the analyzer needs only the clip's ID.
    auto analyze = [analyzer](const os::ObjectID& clipID, const QString&) { analyzer->analyzeNewClip(clipID); };
    m_pipeline = std::make_unique<ingest::IngestPipeline>(m_persistence.container(), root,
                                                          m_clock, m_defaults, std::move(services),
                                                          std::move(analyze));
    // The raw pointer is taken after the pipeline is stored in its member. Capture and hot-key
    // callbacks use it, which is why the destructor removes both before the pipeline.
    ingest::IngestPipeline* pipeline = m_pipeline.get();
    m_capture = std::make_unique<capture::ScreenCapture>(
        kovi::defaultScreenshotTool(),
        [pipeline](const QString& path) { return ingest::importFileByExtension(path, *pipeline, {}); },
        [pill = m_pill.get()](const QString& message, const QString& systemImage) {
            pill->present(message, systemImage);
        },
        m_clock);
    capture::ScreenCapture* screen = m_capture.get();
    m_hotKeyBackend = std::make_unique<hotkeys::X11HotKeys>();
    // Handlers are given by position: the first captures an area, the second saves the clipboard.
    // Swapping them would swap what the two hot keys do.
    m_hotKeys = std::make_unique<capture::HotKeyCenter>(
        *m_hotKeyBackend, m_defaults,
        capture::HotKeyCenter::Handlers{[screen] { screen->captureScreen(kovi::CaptureMode::area); },
                                        [pipeline, pill = m_pill.get()] { capture::saveClipboardToLibrary(*pipeline, *pill); }},
        m_clock);
}

// Returns whether CloudKit mirroring is active. The order matters: hooks first, then the store,
// then the services that need its container. The m_pipeline check lets those services be made only
// once.
bool PendingServices::openStore()
{
    // Services the store calls in subsystems above it, installed before it opens.
    store::StoreHooks& hooks = m_persistence.hooks();
    hooks.defaultIconName = collections::CollectionIcon::defaultIconName;
    m_progress->installStoreHook(hooks);
    // The hook below captures the raw pointer, so an image store that already exists is kept and
    // not replaced.
    if (!m_images)
        m_images = std::make_unique<media::ImageStore>(m_persistence.root());
    hooks.evictImages = [images = m_images.get()](const os::ObjectID& id) { images->evict(id.uriString()); };
    // m_syncEngine is passed by reference and may be filled in through these hooks, so it is
    // tested only after the store has been opened.
    sync::installSyncHooks(hooks, m_defaults, m_clock, m_syncEngine);
    m_persistence.openOrExit();
    const bool active = m_persistence.cloudKitActive();
    if (m_syncEngine)
        QObject::connect(m_syncEngine.get(), &sync::SyncEngine::syncEvent, m_syncEvents.get(), &sync::CloudSyncEvents::handle);
    if (!m_pipeline) {
        // Before any import starts: what imports a crash cut short left behind.
        ingest::removeInterruptedImportFiles(m_persistence.root(), mainContext());
        // And the working folders of exports killed midway, off the GUI thread.
        (void)QtConcurrent::run(&m_webWorkers, [] { sync::ExportWorkspace::removeAbandoned(QDir::tempPath()); });
        // This may replace m_originals, destroying the unavailable transport. It has to come
        // before LocalOriginals, the analysis, the ingest and the backfill, which all keep
        // references or pointers to the object.
        makeOriginalTransfer();
        m_localOriginals = std::make_unique<sync::LocalOriginals>(*m_originals, mainContext(), m_persistence.root());
        // Only the transport over a sync target has the originalArrived signal. With the
        // unavailable one the cast gives null and nothing is connected.
        if (auto* transfer = dynamic_cast<sync::TargetOriginalTransfer*>(m_originals.get()))
            QObject::connect(transfer, &sync::TargetOriginalTransfer::originalArrived, m_localOriginals.get(),
                             &sync::LocalOriginals::originalArrived);
        m_analysis = std::make_unique<AnalysisHost>(m_persistence, *m_progress, m_defaults, m_clock, *m_originals,
                                                    m_clipDownload);
        // The CLIP download follows the network path the sync watches.
        QObject::connect(m_pathMonitor.get(), &NetworkPathMonitor::pathUpdated, &m_analysis->clipModels(),
                         &analysis::ClipModels::setNetworkPath);
        // Needs m_analysis from above, and sets m_pipeline, which makes a later openStore() skip
        // this block.
        makeIngest();
        m_mediaBackfill = std::make_unique<sync::MediaBackfill>(m_persistence.container(),
                                                                m_defaults, m_clock, *m_originals);
    }
    return active;
}
// Replaces the unavailable transport when a sync target can be made; otherwise m_originals stays
// as it is and the application runs without uploads.
void PendingServices::makeOriginalTransfer()
{
    std::unique_ptr<platform::SyncTarget> target;
    // A source set by the composition root wins over the settings. If it returns null the settings
    // are not tried, and sync of originals stays unavailable.
    if (m_syncTargetSource.makeTarget)
        target = m_syncTargetSource.makeTarget();
    else if (sync::configuredSyncTarget(m_defaults)) {
        auto made = sync::makeConfiguredSyncTarget(m_defaults);
        if (made)
            target = std::move(made).value();
        else
            KOVI_LOG_WARN("sync") << "Originals cannot reach the sync target:" << made.error().description();
    }
    if (!target)
        return;
    sync::TargetOriginalTransfer::Services services;
    services.defaults = &m_defaults;
    services.clock = &m_clock;
    services.store = &m_persistence.container();
    services.storageRoot = m_persistence.root();
    services.target = std::move(target);
    sync::CloudSyncEvents* events = m_syncEvents.get();
    // Uses the source's own probe if it has one, else asks the sync event record at each call.
    services.isImporting = m_syncTargetSource.isImporting ? m_syncTargetSource.isImporting
                                                          : std::function<bool()>([events] { return events->isImporting(); });
    analysis::IngestProgress* progress = m_progress.get();
    services.clipsInAnalysis = [progress] { return progress->activeIDs(); };
    auto transfer = std::make_unique<sync::TargetOriginalTransfer>(std::move(services));
    // A different target than last time: every original is checked again.
    transfer->checkEnvironment();
    transfer->installStoreHooks(m_persistence.hooks());
    // Moving the unique_ptr into m_originals at the end changes the owner, not the object's
    // address, so this pointer stays valid in the callbacks.
    sync::TargetOriginalTransfer* uploads = transfer.get();
    events->setUploadFailures([uploads]() -> std::optional<QString> {
        const auto failures = uploads->uploadFailures();
        // No failures gives nullopt, not a message about zero. With a count of 3 and the last
        // error "disk full", the untranslated text is "3 original(s) could not be uploaded: disk
        // full".
        if (failures.count == 0)
            return std::nullopt;
        return QObject::tr("%n original(s) could not be uploaded: %1", nullptr, failures.count).arg(failures.lastError);
    });
    QObject::connect(uploads, &sync::TargetOriginalTransfer::originalArrived, &m_events, &Events::syncFilesMaterialized);
    // With the transport as context object the connection ends when the transport is destroyed.
    QObject::connect(uploads, &sync::TargetOriginalTransfer::uploadMarkersReset, uploads, [this] { scheduleMediaBackfill(); });
    transfer->scheduleCollection();
    m_originals = std::move(transfer);
}

os::Context& PendingServices::mainContext() const { return m_persistence.mainContext(); }
QString PendingServices::storageRoot() { return m_persistence.root(); }
void PendingServices::migrateSourceCollectionNames() { store::migrateSourceCollectionNames(mainContext()); }
void PendingServices::repairCollectionHierarchy() { store::repairCollectionHierarchy(mainContext()); }
void PendingServices::backfillClipIDs() { store::backfillClipIDs(mainContext()); }

// Works from the reference alone, without the store's context, so nothing here checks that a clip
// with the returned ID exists.
std::optional<QUuid> PendingServices::clipIDFromReference(const QString& reference)
{
    return store::DeepLink::clipID(reference);
}

// Looks the collection up in the main context, so the store must be open; nullopt when none is
// found.
std::optional<QString> PendingServices::collectionFromReference(const QString& reference)
{
    if (const store::ClipCollection* collection = store::DeepLink::collection(reference, mainContext()))
        return collection->objectID().uriString();
    return std::nullopt;
}

// Returns the new note's object URI; a failure becomes nullopt and its error is not passed on.
std::optional<QString> PendingServices::createNoteClip()
{
    auto note = store::createNoteClip(mainContext());
    if (!note.ok())
        return std::nullopt;
    return note.value()->objectID().uriString();
}

void PendingServices::startNetworkPolicy() { m_networkPolicy->start(); }

// Runs once: a second call finds the processor and returns. Before openStore() there is no
// analysis, so nothing starts and a later call can still succeed.
void PendingServices::startSyncImportProcessor()
{
    if (m_syncProcessor || !m_analysis)
        return;
    // Made before the processor, which keeps a raw pointer to it.
    m_sleepWatcher = std::make_unique<LogindSleepWatcher>();
    sync::SyncImportProcessor::Services s;
    s.store = &m_persistence.container();
    s.defaults = &m_defaults;
    s.clock = &m_clock;
    s.originals = m_originals.get();
    sync::OriginalTransfer* originals = m_originals.get();
    s.evictIfOptimizing = [originals] { originals->evictIfOptimizing(); };
    s.network = m_networkPolicy.get();
    s.sleep = m_sleepWatcher.get();
    s.scheduleMediaBackfill = [this] { scheduleMediaBackfill(); };
    s.fallbackTaggers = analysis::fallbackTaggerIDs();
    AnalysisHost* analysis = m_analysis.get();
    analysis::IngestProgress* progress = m_progress.get();
    s.apply.retagModelInstalled = [analysis] { return analysis->taggerModel().installedSpec().has_value(); };
    // Reads the set of active clips at each call, so a clip whose analysis has since ended is no
    // longer reported.
    s.apply.isAnalysing = [progress](const os::ObjectID& id) { return progress->activeIDs().contains(id); };
    s.apply.reanalyze = [analysis](const os::ObjectID& id) { analysis->analyzer().reanalyzeClip(id); };
    m_syncProcessor = std::make_unique<sync::SyncImportProcessor>(std::move(s));
    QObject::connect(m_syncProcessor.get(), &sync::SyncImportProcessor::syncFilesMaterialized, &m_events,
                     &Events::syncFilesMaterialized);
    if (m_syncEngine)
        QObject::connect(m_syncEngine.get(), &sync::SyncEngine::remoteChangesApplied, m_syncProcessor.get(),
                         &sync::SyncImportProcessor::remoteChangesArrived);
    // Started last, once its signals are connected, so that nothing it reports at the start is
    // missed.
    m_syncProcessor->start();
}
// Requests are dropped, not queued, until openStore() has made the backfill.
void PendingServices::scheduleMediaBackfill()
{
    if (m_mediaBackfill)
        m_mediaBackfill->scheduleMediaBackfill();
}

void PendingServices::resumeUnfinishedAnalysis(int limit)
{
    // The analyzer fetches the clips on its own workers once ingest is idle.
    if (m_analysis)
        m_analysis->analyzer().resumeUnfinishedAnalysis(limit);
}
// False before openStore(), where the short circuit keeps the null analysis from being
// dereferenced.
bool PendingServices::taggerModelInstalled()
{
    // A downloaded model that analysis uses (installed, and the local model
    // server not preferred over it).
    return m_analysis && m_analysis->taggerModel().usesAdvancedModel();
}

namespace {
// Maps captureArea to itself and any other value to saveClipboard, so a new HotKeyAction needs its
// own case here.
capture::HotKeyCenter::Action hotKeyAction(HotKeyAction action)
{
    return action == HotKeyAction::captureArea ? capture::HotKeyCenter::Action::captureArea : capture::HotKeyCenter::Action::saveClipboard;
}
} // namespace

// Has no effect before openStore() and is not remembered, so registration has to follow the
// opening of the store.
void PendingServices::registerHotKey(HotKeyAction action)
{
    if (m_hotKeys)
        m_hotKeys->registerAction(hotKeyAction(action));
}

// Gives nullopt in two cases: the store is not open yet, or the action has no combination.
std::optional<HotKeyCombo> PendingServices::hotKeyCombo(HotKeyAction action)
{
    if (!m_hotKeys)
        return std::nullopt;
    const auto combo = m_hotKeys->combo(hotKeyAction(action));
    if (!combo)
        return std::nullopt;
    return HotKeyCombo{combo->keyCode, combo->carbonModifiers, combo->display};
}

void PendingServices::performHotKey(HotKeyAction action)
{
    if (m_hotKeys)
        m_hotKeys->perform(hotKeyAction(action));
}

// fullScreen stays itself and any other mode becomes window; area capture is started by the
// hot-key handler set up in makeIngest().
void PendingServices::captureScreen(CaptureMode mode)
{
    if (m_capture)
        m_capture->captureScreen(mode == CaptureMode::fullScreen ? kovi::CaptureMode::fullScreen
                                                                 : kovi::CaptureMode::window);
}
void PendingServices::processInbox()
{
    if (m_pipeline)
        ingest::processInbox(*m_pipeline);
}

// Without a pipeline the file is ignored and the caller is not told.
void PendingServices::importFile(ImportKind kind, const QString& path)
{
    if (!m_pipeline)
        return;
    switch (kind) {
    case ImportKind::video: ingest::importVideoFile(path, *m_pipeline, {}); break;
    case ImportKind::document: ingest::importDocumentFile(path, *m_pipeline, {}); break;
    case ImportKind::image: ingest::importImageFile(path, *m_pipeline, {}); break;
    }
}

// Looks only at the data, so it can answer before the store is open, whereas importFromClipboard()
// needs the pipeline.
bool PendingServices::clipboardHasImportableContent(const QMimeData* data)
{
    return ingest::clipboardHasImportableContent(data);
}

void PendingServices::importFromClipboard(const QMimeData* data)
{
    if (m_pipeline)
        ingest::importFromClipboard(data, *m_pipeline);
}

// A second call keeps the running indexer.
void PendingServices::startDesktopSearchIndexer()
{
    if (m_desktopSearch)
        return;
    m_desktopSearch = std::make_unique<integration::DesktopSearchIndexer>(m_persistence.container(), m_defaults,
                                                                  m_clock, m_persistence.root());
    m_desktopSearch->start();
}

} // namespace kovi::app
