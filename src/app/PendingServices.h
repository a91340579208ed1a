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
#include "sync/OriginalTransfer.h"

#include <functional>
#include <QThreadPool>
#include <memory>

namespace kovi::ingest {
class CapturePill;
class HotKeyCenter;
class IngestPipeline;
class IngestProgress;
class ScreenCapture;
} // namespace kovi::ingest

namespace kovi {
class Clock;
class Defaults;
} // namespace kovi
namespace kovi::hotkeys {
class X11HotKeys;
}
namespace kovi::integration {
class SpotlightIndexer;
}
namespace kovi::media {
class ImageStore;
}
namespace kovi::sync {
class MediaBackfill;
}

namespace kovi::app {

class AnalysisHost;
class PendingServices final : public LibraryStoreRole,
                              public SyncStartRole,
                              public AnalysisControlRole,
                              public HotKeysAndCaptureRole,
                              public IngestDoorsRole,
                              public SystemIntegrationRole {
public:
    // The application's settings and clock, handed to every service made here.
    PendingServices(Defaults& defaults, Clock& clock);
    // Drains the ingest pipeline and the background work before the store goes.
    ~PendingServices() override;
    // Waits for every import and background task still running (before quitting).
    void drain();
    // The ingest pipeline, once the store is open.
    ingest::IngestPipeline* pipeline() const { return m_pipeline.get(); }
    // On-device analysis, once the store is open.
    AnalysisHost* analysis() const { return m_analysis.get(); }
    // The global hot keys, once the store is open.
    ingest::HotKeyCenter* hotKeys() const { return m_hotKeys.get(); }
    // The desktop search index, once started.
    integration::SpotlightIndexer* spotlightIndexer() const { return m_spotlight.get(); }
    // The image store of the open library, once the store is open.
    media::ImageStore* imageStore() const { return m_images.get(); }
    // Which clips are being analysed (GUI thread).
    ingest::IngestProgress& progress() const { return *m_progress; }
    // The transport of cloud originals (none in this build).
    sync::OriginalTransfer& originalTransfer() { return m_originals; }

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
    bool pasteboardHasImportableContent(const QMimeData* data) override;
    void importFromPasteboard(const QMimeData* data) override;

    void startSpotlightIndexer() override;

private:
    void makeIngest();

    Defaults& m_defaults;
    Clock& m_clock;

    sync::UnavailableOriginalTransfer m_originals;
    pending::SyncImportProcessor m_syncImport;
    std::unique_ptr<sync::MediaBackfill> m_mediaBackfill;
    // Declared first, so they outlive the pipeline whose steps use them.
    std::unique_ptr<ingest::IngestProgress> m_progress;
    std::unique_ptr<media::ImageStore> m_images;
    std::unique_ptr<ingest::CapturePill> m_pill;
    QThreadPool m_webWorkers; // link previews
    std::unique_ptr<AnalysisHost> m_analysis; // outlives the pipeline, whose saves it analyses
    std::unique_ptr<ingest::IngestPipeline> m_pipeline;
    std::unique_ptr<ingest::ScreenCapture> m_capture;
    std::unique_ptr<hotkeys::X11HotKeys> m_hotKeyBackend; // outlives the center that registers with it
    std::unique_ptr<ingest::HotKeyCenter> m_hotKeys;
    std::unique_ptr<integration::SpotlightIndexer> m_spotlight;
};

} // namespace kovi::app
