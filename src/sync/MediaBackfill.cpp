/*
 * Drives one backfill run as a chain of asynchronous steps: a background scan, previews, missing
 * thumbnails, the thumbnail migrations and last the upload offers. Each step starts the next from
 * its future's continuation, or directly when its marker says there is nothing to do, so the steps
 * of a run do not overlap. The marker flags are read once when the run is scheduled and passed
 * along by value. m_clips holds the scan's result until the upload pass has used it. The chain
 * must reach endRun, which lowers m_running; until then new triggers are only remembered.
 */
#include "MediaBackfill.h"

#include "OriginalLedger.h"

#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/SafePath.h"
#include "platform/ThreadHandOff.h"
#include "platform/objectstore/PersistentStore.h"
#include "store/ClipModel.h"
#include "store/Persistence.h"

#include <QFileInfo>

namespace kovi::sync {

namespace {

// What the worker hands to the continuation: plain values, since the clips themselves belong to
// the background context. Both sides share ownership, so it outlives the task.
struct Scan {
    QList<MediaBackfill::ClipSummary> clips;
    bool missingAssets = false;
};

} // namespace

MediaBackfill::MediaBackfill(os::PersistentStore& store, Defaults& defaults, Clock& clock, OriginalTransfer& transfer,
                             QObject* parent)
    : QObject(parent),
      m_store(store),
      m_defaults(defaults),
      m_clock(clock),
      m_transfer(transfer),
      m_repairs(store),
      m_migrations(store, defaults, clock, transfer),
      m_uploads(transfer)
{
    m_pool.setMaxThreadCount(1);
}

MediaBackfill::~MediaBackfill()
{
    // Quitting: every part stops at once rather than one after the other's wait.
    m_repairs.stop();
    m_migrations.stop();
    // Scans not yet started are dropped, so the wait covers only one already under way.
    m_pool.clear();
    m_pool.waitForDone();
}

void MediaBackfill::scheduleMediaBackfill()
{
    const Flags flags{m_defaults.boolValue(SettingsKey::CardThumbsMigrated),
                      m_defaults.boolValue(SettingsKey::AlphaThumbsMigrated),
                      m_defaults.boolValue(SettingsKey::OpaqueThumbsMigrated)};
    // The old list of uploaded videos is dropped once; the marker keeps later calls from removing
    // the key again.
    if (!m_defaults.boolValue(SettingsKey::LegacyMarkerReset)) {
        m_defaults.remove(SettingsKey::UploadedVideoIDs);
        m_defaults.setValue(SettingsKey::LegacyMarkerReset, true);
    }
    // A flag and not a counter: three triggers during a run still make one rerun, which reads the
    // markers afresh.
    if (m_running) {
        m_rerunRequested = true;
        return;
    }
    m_running = true;
    run(flags);
}

void MediaBackfill::run(const Flags& flags)
{
    auto scan = std::make_shared<Scan>();
    m_store
        .performBackgroundTask(m_pool,
                               [scan](os::Context& context) {
                                   // A failed fetch leaves the list empty: the repairs still run,
                                   // but no uploads are offered.
                                   auto fetched = context.fetch<store::Clip>();
                                   if (fetched.ok())
                                       for (store::Clip* c : fetched.value())
                                           scan->clips.append({c->id(), c->fileName(), c->videoFileName(), c->documentFileName()});
                                   scan->missingAssets = MediaRepairs::countClipsMissingAsset(context) > 0;
                                   platform::handOff(scan.get());
                               })
        .then(this, [this, scan, flags] {
            platform::takeOver(scan.get());
            // The upload pass at the end works from this snapshot, so a clip added during the run
            // waits for a later one.
            m_clips = scan->clips;
            m_repairs.backfillMissingPreviews(kPreviewBatch)
                .then(this, [this, flags, missing = scan->missingAssets](int made) {
                    if (made > 0)
                        KOVI_LOG_INFO("sync") << "generated" << made << "synced preview(s)";
                    afterPreviews(flags, missing);
                });
        });
}

void MediaBackfill::afterPreviews(const Flags& flags, bool missingAssets)
{
    if (!missingAssets)
        return afterAssets(flags);
    // The batch size sets how many clips are saved together, not how many are repaired: the pass
    // goes through all it selected.
    m_repairs.backfillMissingAssets(kAssetBatch).then(this, [this, flags](int filled) {
        KOVI_LOG_INFO("sync") << "sync backfill filled" << filled << "asset(s)";
        afterAssets(flags);
    });
}

void MediaBackfill::afterAssets(const Flags& flags)
{
    if (flags.fatDone)
        return afterFat(flags);
    m_repairs.regenerateFatAssets(kAssetBatch).then(this, [this, flags](int count) {
        // The marker is set whatever the count, so this pass is not repeated for files that gave
        // no new thumbnail.
        m_defaults.setValue(SettingsKey::CardThumbsMigrated, true);
        if (count > 0)
            KOVI_LOG_INFO("sync") << "regenerated" << count << "fat asset(s) into thumbs";
        afterFat(flags);
    });
}

void MediaBackfill::afterFat(const Flags& flags)
{
    // No flag guards this step here, so it is called on each run that gets this far.
    m_migrations.migrateStarvedThumbnails(m_store.mainContext()).then(this, [this, flags](const MigrationCounts& c) {
        if (c.regenerated > 0 || c.unresolved > 0)
            KOVI_LOG_INFO("sync") << "starved thumb migration: regenerated" << c.regenerated << ", unresolved" << c.unresolved;
        afterStarved(flags);
    });
}

void MediaBackfill::afterStarved(const Flags& flags)
{
    if (flags.alphaDone)
        return afterAlpha(flags);
    m_migrations.migrateAlphaThumbnails(m_store.mainContext()).then(this, [this, flags](const MigrationCounts& c) {
        KOVI_LOG_INFO("sync") << "alpha thumb migration: regenerated" << c.regenerated << ", unresolved" << c.unresolved;
        // The marker waits until nothing is unresolved: with 8 regenerated and 2 unresolved it
        // stays unset, and the next run tries again.
        if (c.unresolved == 0)
            m_defaults.setValue(SettingsKey::AlphaThumbsMigrated, true);
        afterAlpha(flags);
    });
}

void MediaBackfill::afterAlpha(const Flags& flags)
{
    // Both ways out of this step end here. The lambda is copied into the continuation and captures
    // only this, so it stays valid after the method returns.
    const auto uploads = [this] {
        // Without sync no clip can be uploaded: the pass and its pauses are skipped.
        if (m_transfer.syncActive())
            uploadPass(0);
        else
            endRun();
    };
    if (flags.opaqueDone)
        return uploads();
    m_repairs.regenerateOpaquePngThumbs(kAssetBatch).then(this, [this, uploads](int count) {
        m_defaults.setValue(SettingsKey::OpaqueThumbsMigrated, true);
        if (count > 0)
            KOVI_LOG_INFO("sync") << "opaque png thumb migration: rewrote" << count << "thumb(s)";
        uploads();
    });
}

// Offers one clip per timer shot to spread the disk checks out: for 200 clips the pauses alone
// take 30 seconds. An empty list ends the run at once.
void MediaBackfill::uploadPass(qsizetype index)
{
    if (index >= m_clips.size())
        return endRun();
    offerUploads(m_clips[index]);
    m_clock.singleShot(kUploadPauseMs, this, [this, index] { uploadPass(index + 1); });
}

void MediaBackfill::offerUploads(const ClipSummary& clip)
{
    const QString root = store::storageRootOf(m_store.mainContext());
    const std::pair<OriginalSync::Role, std::optional<QString>> roles[] = {
        {OriginalSync::Role::image, clip.fileName},
        {OriginalSync::Role::video, clip.videoFileName},
        {OriginalSync::Role::document, clip.documentFileName},
    };
    for (const auto& [role, name] : roles) {
        // Sync is asked about again for each file because it can be switched off during the
        // pauses; the rest of the pass then offers nothing.
        if (!m_transfer.syncActive() || !clip.id || !name || name->isEmpty())
            continue;
        // The ledger is asked per role, so a clip whose image is uploaded can still have its video
        // offered.
        if (OriginalLedger(m_defaults).isUploaded(*clip.id, role))
            continue;
        const auto path = joinSafe(root, *name);
        if (!path || !QFileInfo(*path).isFile())
            continue;
        UploadRequest request;
        request.role = role;
        request.clipID = *clip.id;
        request.path = *path;
        request.fileName = *name;
        request.checkRemoteFirst = true;
        request.allowsCellular = true;
        request.evictAfterUpload = false;
        m_uploads.offer(request);
    }
}

void MediaBackfill::endRun()
{
    m_clips.clear();
    // Lowered before the signal, so a listener finds isRunning false.
    m_running = false;
    emit runFinished();
    // The request is cleared before the new run starts; left set, it would make each run trigger
    // another.
    if (std::exchange(m_rerunRequested, false))
        scheduleMediaBackfill();
}

} // namespace kovi::sync
