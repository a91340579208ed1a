#include "PendingServices.h"

#include "Pending.h"
#include "collections/CollectionIcon.h"
#include "ingest/DropPipeline.h"
#include "ingest/HotKeyCenter.h"
#include "ingest/IngestProgress.h"
#include "ingest/PasteboardIntake.h"
#include "ingest/ScreenCapture.h"
#include "integration/SpotlightIndexer.h"
#include "media/ImageStore.h"
#include "store/ClipOperations.h"
#include "store/DeepLink.h"
#include "store/LaunchRepairs.h"
#include "store/Persistence.h"
#include "store/StoreHooks.h"

#include <QtConcurrent>

namespace kovi::app {

namespace {
os::Context& mainContext() { return store::PersistenceController::shared().mainContext(); }
} // namespace

bool PendingServices::openStore()
{
    // Services the store calls in subsystems above it, installed before it opens.
    store::storeHooks().defaultIconName = collections::CollectionIcon::defaultIconName;
    ingest::IngestProgress::installStoreHook();
    media::ImageStore::configureShared(store::PersistenceController::storageRoot());
    store::storeHooks().evictImages = [](const os::ObjectID& id) { media::ImageStore::shared().evict(id.uriString()); };
    return store::PersistenceController::shared().cloudKitActive();
}
QString PendingServices::storageRoot() { return store::PersistenceController::storageRoot(); }
void PendingServices::migrateSourceCollectionNames() { store::migrateSourceCollectionNames(mainContext()); }
void PendingServices::repairCollectionHierarchy() { store::repairCollectionHierarchy(mainContext()); }
void PendingServices::backfillClipIDs() { store::backfillClipIDs(mainContext()); }

std::optional<QUuid> PendingServices::clipIDFromReference(const QString& reference)
{
    return store::DeepLink::clipID(reference);
}

std::optional<QString> PendingServices::collectionFromReference(const QString& reference)
{
    if (const store::ClipCollection* collection = store::DeepLink::collection(reference, mainContext()))
        return collection->objectID().uriString();
    return std::nullopt;
}

std::optional<QString> PendingServices::createNoteClip()
{
    auto note = store::createNoteClip(mainContext());
    if (!note.ok())
        return std::nullopt;
    return note.value()->objectID().uriString();
}

void PendingServices::startUpdater() { pending::DirectUpdater::shared().start(); }
bool PendingServices::updaterConfigured() { return pending::DirectUpdater::shared().configured(); }
void PendingServices::checkForUpdates() {}
void PendingServices::configureTips() { pending::configureTips(); }

void PendingServices::donateSystemCaptureUsed(int times)
{
    for (int i = 0; i < times; ++i)
        pending::donateSystemCaptureUsed();
}

void PendingServices::startNetworkPolicy() { pending::NetworkPolicy::start(); }
void PendingServices::startSyncImportProcessor() { pending::SyncImportProcessor::shared().start(); }

void PendingServices::resumeUnfinishedAnalysis(int limit)
{
    // Not awaited: the analysis finds its clips in its own context.
    store::PersistenceController::shared().container().performBackgroundTask(
        [limit](os::Context&) { pending::resumeUnfinishedAnalysis(limit); });
}
bool PendingServices::taggerModelInstalled() { return false; }

void PendingServices::startCaptureServer()
{
    if (m_startCaptureServer)
        m_startCaptureServer();
}

namespace {
ingest::HotKeyCenter::Action hotKeyAction(HotKeyAction action)
{
    return action == HotKeyAction::captureArea ? ingest::HotKeyCenter::Action::captureArea : ingest::HotKeyCenter::Action::saveClipboard;
}
} // namespace

void PendingServices::registerHotKey(HotKeyAction action) { ingest::HotKeyCenter::shared().registerAction(hotKeyAction(action)); }

std::optional<HotKeyCombo> PendingServices::hotKeyCombo(HotKeyAction action)
{
    const auto combo = ingest::HotKeyCenter::shared().combo(hotKeyAction(action));
    if (!combo)
        return std::nullopt;
    return HotKeyCombo{combo->keyCode, combo->carbonModifiers, combo->display};
}

void PendingServices::performHotKey(HotKeyAction action) { ingest::HotKeyCenter::shared().perform(hotKeyAction(action)); }

void PendingServices::captureScreen(CaptureMode mode)
{
    ingest::captureScreen(mode == CaptureMode::fullScreen ? ingest::CaptureMode::fullScreen : ingest::CaptureMode::window);
}
void PendingServices::processInbox() { ingest::DropPipeline::processInbox(mainContext()); }

void PendingServices::importFile(ImportKind kind, const QString& path)
{
    namespace DP = ingest::DropPipeline;
    switch (kind) {
    case ImportKind::video: DP::importVideoFile(path, mainContext(), {}); break;
    case ImportKind::document: DP::importDocumentFile(path, mainContext(), {}); break;
    case ImportKind::image:
        // Validation and the copy run off the GUI thread; the clip is saved on it.
        (void)QtConcurrent::run([path] { DP::importImageFile(path, mainContext(), {}); });
        break;
    }
}

bool PendingServices::pasteboardHasImportableContent(const QMimeData* data)
{
    return ingest::pasteboardHasImportableContent(data);
}

void PendingServices::importFromPasteboard(const QMimeData* data) { ingest::importFromPasteboard(data, mainContext()); }

void PendingServices::startSpotlightIndexer() { integration::SpotlightIndexer::start(); }

} // namespace kovi::app
