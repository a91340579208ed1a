#pragma once
// Owns what opens with the store (the ingest pipeline, analysis, hot keys,
// screen capture, media backfill, the desktop search index) and serves the
// start-up roles of those services. Each call goes to the service of its
// subsystem; services whose subsystems have not landed yet are the smallest
// placeholders under their final names (see Pending.h).
#include "roles/AnalysisControlRole.h"
#include "roles/HotKeysAndCaptureRole.h"
#include "roles/IngestDoorsRole.h"
#include "roles/LibraryStoreRole.h"
#include "roles/SyncStartRole.h"
#include "roles/SystemIntegrationRole.h"
#include "Pending.h"
#include "analysis/clip/ModelDownload.h"
#include "sync/OriginalTransfer.h"

#include <functional>
#include <QThreadPool>
#include <memory>

namespace kovi::capture {
class CapturePill;
class HotKeyCenter;
class ScreenCapture;
} // namespace kovi::capture
namespace kovi::ingest {
class IngestPipeline;
}
namespace kovi::analysis {
class IngestProgress;
}

namespace kovi {
class Clock;
class Defaults;
class Events;
} // namespace kovi
namespace kovi::hotkeys {
class X11HotKeys;
}
namespace kovi::integration {
class DesktopSearchIndexer;
}
namespace kovi::os {
class Context;
}
namespace kovi::store {
class PersistenceController;
}
namespace kovi::web {
struct FetchEnvironment;
}
namespace kovi::media {
class ImageStore;
}
namespace kovi::platform {
class SyncTarget;
}
namespace kovi {
class NetworkPathMonitor;
class SleepWatcher;
} // namespace kovi
namespace kovi::sync {
class LocalOriginals;
class CloudSyncEvents;
class MediaBackfill;
class NetworkPolicy;
class SyncEngine;
class SyncImportProcessor;
} // namespace kovi::sync

namespace kovi::app {

class AnalysisHost;
class PendingServices final : public LibraryStoreRole,
                              public SyncStartRole,
                              public AnalysisControlRole,
                              public HotKeysAndCaptureRole,
                              public IngestDoorsRole,
                              public SystemIntegrationRole {
public:
    // The library's persistence (opened by openStore() once the hooks are in
    // place), the environment of web downloads, the application's settings
    // and clock, handed to every service made here.
    PendingServices(store::PersistenceController& persistence, const web::FetchEnvironment& fetch, Defaults& defaults,
                    Clock& clock, Events& events);
    // Drains the ingest pipeline and the background work before the store goes.
    ~PendingServices() override;
    // Waits for every import and background task still running (before quitting).
    void drain();
    // The library's persistence; its store is open once openStore() ran.
    store::PersistenceController& persistence() const { return m_persistence; }
    // The ingest pipeline, once the store is open.
    ingest::IngestPipeline* pipeline() const { return m_pipeline.get(); }
    // On-device analysis, once the store is open.
    AnalysisHost* analysis() const { return m_analysis.get(); }
    // The global hot keys, once the store is open.
    capture::HotKeyCenter* hotKeys() const { return m_hotKeys.get(); }
    // The desktop search index, once started.
    integration::DesktopSearchIndexer* desktopSearchIndexer() const { return m_desktopSearch.get(); }
    // The image store of the open library, once the store is open.
    media::ImageStore* imageStore() const { return m_images.get(); }
    // Which clips are being analysed (GUI thread).
    analysis::IngestProgress& progress() const { return *m_progress; }
    // Where originals travel: the configured sync target, chosen by the
    // composition root before the store opens.
    struct SyncTargetSource {
        // The configured target; none: sync is not configured.
        std::function<std::unique_ptr<platform::SyncTarget>()> makeTarget;
        // Whether other machines' changes are being applied now (GUI thread).
        std::function<bool()> isImporting;
    };
    void setSyncTargetSource(SyncTargetSource source) { m_syncTargetSource = std::move(source); }
    // Where the CLIP model's files download from; set before openStore()
    // (the default hosts unless a test points them at its own server).
    void setClipModelDownload(analysis::DownloadOptions options) { m_clipDownload = std::move(options); }
    // The transport of originals: over the sync target once the store is
    // open and a target is configured, else unavailable. Ask after openStore().
    sync::OriginalTransfer& originalTransfer() { return *m_originals; }
    // Makes originals local for every reader (AI-client tools, prompts, Copy,
    // Quick Look). Ask after openStore().
    sync::LocalOriginals& localOriginals() { return *m_localOriginals; }
    // The sync engine: syncing when the store mirrors ("iCloudSyncEnabled" on
    // and a target configured), only recording saves when a target is
    // configured but sync is off (isSyncing() false), none otherwise.
    sync::SyncEngine* syncEngine() const { return m_syncEngine.get(); }
    // The record of the sync engine's events (last success or error, importing).
    sync::CloudSyncEvents& cloudSyncEvents() const { return *m_syncEvents; }
    // The network path as sync sees it.
    sync::NetworkPolicy& networkPolicy() const { return *m_networkPolicy; }
    // The sync import processor, once started (only while sync is active).
    sync::SyncImportProcessor* syncImportProcessor() const { return m_syncProcessor.get(); }

    bool openStore() override;
    QString storageRoot() override;
    void migrateSourceCollectionNames() override;
    void repairCollectionHierarchy() override;
    void backfillClipIDs() override;
    std::optional<QUuid> clipIDFromReference(const QString& reference) override;
    std::optional<QString> collectionFromReference(const QString& reference) override;
    std::optional<QString> createNoteClip() override;

    void startNetworkPolicy() override;
    void startSyncImportProcessor() override;
    void scheduleMediaBackfill() override;

    void resumeUnfinishedAnalysis(int limit) override;
    bool taggerModelInstalled() override;

    void registerHotKey(HotKeyAction action) override;
    std::optional<HotKeyCombo> hotKeyCombo(HotKeyAction action) override;
    void performHotKey(HotKeyAction action) override;
    void captureScreen(CaptureMode mode) override;
    void processInbox() override;
    void importFile(ImportKind kind, const QString& path) override;
    bool clipboardHasImportableContent(const QMimeData* data) override;
    void importFromClipboard(const QMimeData* data) override;

    void startDesktopSearchIndexer() override;

private:
    void makeIngest();
    void makeOriginalTransfer();
    os::Context& mainContext() const;

    store::PersistenceController& m_persistence;
    const web::FetchEnvironment& m_fetch;
    Defaults& m_defaults;
    Clock& m_clock;
    Events& m_events;

    SyncTargetSource m_syncTargetSource;
    analysis::DownloadOptions m_clipDownload;
    std::unique_ptr<sync::OriginalTransfer> m_originals;
    std::unique_ptr<sync::LocalOriginals> m_localOriginals; // uses m_originals
    std::unique_ptr<sync::MediaBackfill> m_mediaBackfill;
    std::unique_ptr<sync::SyncEngine> m_syncEngine;
    std::unique_ptr<sync::CloudSyncEvents> m_syncEvents;
    std::unique_ptr<NetworkPathMonitor> m_pathMonitor;
    std::unique_ptr<sync::NetworkPolicy> m_networkPolicy;
    std::unique_ptr<SleepWatcher> m_sleepWatcher;
    // Uses the media backfill, the analysis and the ingest progress: goes first.
    std::unique_ptr<sync::SyncImportProcessor> m_syncProcessor;
    // Declared first, so they outlive the pipeline whose steps use them.
    std::unique_ptr<analysis::IngestProgress> m_progress;
    std::unique_ptr<media::ImageStore> m_images;
    std::unique_ptr<capture::CapturePill> m_pill;
    QThreadPool m_webWorkers; // link previews, and removing what killed exports left
    std::unique_ptr<AnalysisHost> m_analysis; // outlives the pipeline, whose saves it analyses
    std::unique_ptr<ingest::IngestPipeline> m_pipeline;
    std::unique_ptr<capture::ScreenCapture> m_capture;
    std::unique_ptr<hotkeys::X11HotKeys> m_hotKeyBackend; // outlives the center that registers with it
    std::unique_ptr<capture::HotKeyCenter> m_hotKeys;
    std::unique_ptr<integration::DesktopSearchIndexer> m_desktopSearch;
};

} // namespace kovi::app
