#pragma once
// Store repairs of the images a clip keeps in the store: missing previews and
// card thumbnails are made from the clip's file, oversized card thumbnails are
// made again, and large opaque PNG thumbnails become JPEG. Work goes in
// batches; files are read, encoded, written and saved on this object's
// worker in background contexts, and the main context merges each save.
// They report how many clips changed and never fail; the clips of a batch
// whose save failed are not counted and are left as they were. Once stopped
// (quitting) a repair goes no further than the clip under way and saves
// nothing more: its unsaved batch is made again by a later run.
#include <QFuture>
#include <QObject>
#include <QThreadPool>
#include <atomic>

namespace kovi::os {
class Context;
class PersistentStore;
} // namespace kovi::os

namespace kovi::sync {

class MediaRepairs : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kFatAssetBytes = 614'400;
    static constexpr qsizetype kOpaquePngBytes = 307'200;

    explicit MediaRepairs(os::PersistentStore& store, QObject* parent = nullptr);
    // Stops, and waits for the clip under way.
    ~MediaRepairs() override;
    // Repairs under way end after their current clip (their futures then
    // give what was saved) and no batch starts. Any thread.
    void stop();

    // Clips with a file name and no preview get one; the main context merges.
    QFuture<int> backfillMissingPreviews(int batchSize);
    // Clips with a file name (empty ones too) and no card thumbnail.
    static int countClipsMissingAsset(os::Context& context);
    // Clips with a file name and no card thumbnail get one; the main context merges.
    QFuture<int> backfillMissingAssets(int batchSize);
    // Card thumbnails above kFatAssetBytes are made again from the file
    // (a background context).
    QFuture<int> regenerateFatAssets(int batchSize);
    // PNG card thumbnails above kOpaquePngBytes without real transparency
    // become JPEG of the same size (a background context).
    QFuture<int> regenerateOpaquePngThumbs(int batchSize);

private:
    enum class Backfill { previews, assets };
    struct BackfillRun;
    QFuture<int> backfill(int batchSize, Backfill kind);
    void runBatch(std::shared_ptr<BackfillRun> run, qsizetype start);

    os::PersistentStore& m_store;
    std::atomic<bool> m_stopping{false};
    QThreadPool m_pool;
};

} // namespace kovi::sync
