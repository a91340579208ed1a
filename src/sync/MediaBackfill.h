#pragma once
// The media backfill: one run at a time fills in missing previews and card
// thumbnails, runs the one-shot thumbnail migrations until their markers say
// done, and offers originals not yet uploaded to the upload queue. Triggers
// during a run fold into one rerun. Started at launch; sync (when it exists)
// also triggers it on wake and network changes. Destroyed (quitting), it
// stops the repairs and migrations after the clip under way.
#include "MediaRepairs.h"
#include "ThumbnailMigrations.h"
#include "UploadQueue.h"

#include <QObject>
#include <QUuid>
#include <optional>

namespace kovi {
class Clock;
class Defaults;
} // namespace kovi
namespace kovi::os {
class PersistentStore;
}

namespace kovi::sync {

class MediaBackfill : public QObject {
    Q_OBJECT
public:
    static constexpr int kPreviewBatch = 50;
    static constexpr int kAssetBatch = 25;
    static constexpr int kUploadPauseMs = 150;

    // One clip's file names, read in a background context.
    struct ClipSummary {
        std::optional<QUuid> id;
        std::optional<QString> fileName;
        std::optional<QString> videoFileName;
        std::optional<QString> documentFileName;
    };

    MediaBackfill(os::PersistentStore& store, Defaults& defaults, Clock& clock, OriginalTransfer& transfer,
                  QObject* parent = nullptr);
    ~MediaBackfill() override;

    void scheduleMediaBackfill();
    bool isRunning() const { return m_running; }

signals:
    void runFinished();

private:
    struct Flags {
        bool fatDone = false;
        bool alphaDone = false;
        bool opaqueDone = false;
    };
    void run(const Flags& flags);
    void afterPreviews(const Flags& flags, bool missingAssets);
    void afterAssets(const Flags& flags);
    void afterFat(const Flags& flags);
    void afterStarved(const Flags& flags);
    void afterAlpha(const Flags& flags);
    void uploadPass(qsizetype index);
    void offerUploads(const ClipSummary& clip);
    void endRun();

    os::PersistentStore& m_store;
    Defaults& m_defaults;
    Clock& m_clock;
    OriginalTransfer& m_transfer;
    MediaRepairs m_repairs;
    ThumbnailMigrations m_migrations;
    UploadQueue m_uploads;
    QThreadPool m_pool;
    QList<ClipSummary> m_clips;
    bool m_running = false;
    bool m_rerunRequested = false;
};

} // namespace kovi::sync
