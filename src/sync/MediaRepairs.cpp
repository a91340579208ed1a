/*
 * Finds clips whose preview or card thumbnail is missing or too large, makes new image data and
 * saves it in batches. The backfills select their clips once, then runBatch works through them
 * with one background task per batch and returns to the event loop in between. The regenerate
 * passes do selection and rewriting inside a single background task, through rewriteInBatches.
 * These tasks share a pool of one thread, so they run one after another. Clips are remembered by
 * object ID and looked up again before writing, since they can be deleted meanwhile. m_stopping is
 * checked between clips and ends either kind early.
 */
#include "MediaRepairs.h"

#include "media/ImageEncoders.h"
#include "platform/SafePath.h"
#include "platform/ThreadHandOff.h"
#include "platform/objectstore/PersistentStore.h"
#include "store/ClipModel.h"
#include "store/Persistence.h"

#include <QFileInfo>
#include <QPromise>
#include <QTimer>
#include <QtConcurrent>

namespace kovi::sync {

using os::Predicate;

namespace {

// Holds an ID and a path instead of a clip pointer, so that an item stays usable in the later
// batches' contexts.
struct FileItem {
    os::ObjectID clip;
    QString path; // empty: the name is not a safe file name
};

// The first four bytes of the signature that opens a PNG file. JPEG data begins with FF D8, so it
// cannot match.
const QByteArray kPngSignature("\x89PNG", 4);

// Gives null when the object is gone or is of another entity; the entity check is what makes the
// static_cast valid. Callers skip the clip on null.
store::Clip* liveClip(os::Context& context, const os::ObjectID& id)
{
    os::Object* object = context.existingObject(id);
    if (!object || object->entity().name != QLatin1String(store::Clip::entityName))
        return nullptr;
    return static_cast<store::Clip*>(object);
}

// Clips with an empty file name are left out, while those with an unsafe name stay in with an
// empty path, which the encoding steps skip.
QList<FileItem> fileItems(const QList<store::Clip*>& clips, const QString& root)
{
    QList<FileItem> items;
    for (store::Clip* clip : clips) {
        const QString name = clip->fileName().value_or(QString());
        if (!name.isEmpty())
            items.append({clip->objectID(), joinSafe(root, name).value_or(QString())});
    }
    return items;
}

// A failed fetch looks like an empty selection, so the pass built on it ends with a count of 0.
QList<store::Clip*> fetchClips(os::Context& context, const Predicate& predicate)
{
    auto fetched = context.fetch<store::Clip>(predicate);
    return fetched.ok() ? fetched.value() : QList<store::Clip*>{};
}

void refreshAll(os::Context& context, const QList<store::Clip*>& clips)
{
    for (store::Clip* clip : clips) {
        if (clip->isDeleted())
            continue;
        // The asset is reached through the clip, so it goes first; the other way round, the clip
        // would be read again just after its refresh.
        if (store::ClipAsset* asset = clip->asset())
            context.refresh(asset, false);
        context.refresh(clip, false);
    }
}

// Runs the batches of one rewrite on a background context; rewrite(clip)
// gives whether it changed the clip. A stop ends it before the next clip,
// and the batch under way is not saved.
template <typename Item, typename Rewrite>
int rewriteInBatches(os::Context& context, const QList<Item>& items, int batchSize, const std::atomic<bool>& stopping,
                     Rewrite rewrite)
{
    int count = 0;
    // The last batch may be short: 60 items in batches of 25 start at 0, 25 and 50, and the last
    // one covers 10.
    for (qsizetype start = 0; start < items.size(); start += batchSize) {
        QList<store::Clip*> touched;
        for (qsizetype i = start; i < std::min(items.size(), start + batchSize); ++i) {
            // The count returned here covers only the batches already saved.
            if (stopping)
                return count;
            if (store::Clip* clip = rewrite(items[i]))
                touched << clip;
        }
        // A batch that changed nothing is not saved. When a save fails, its clips are not counted
        // and the loop goes on to the next batch.
        if (!touched.isEmpty() && context.save().ok()) {
            count += int(touched.size());
            refreshAll(context, touched);
        }
    }
    return count;
}

using Encoded = QList<std::pair<os::ObjectID, QByteArray>>;

// The previews or card thumbnails of a batch's files that could be made;
// nothing once stopped.
Encoded encodeBatch(const QList<FileItem>& batch, bool previews, const std::atomic<bool>& stopping)
{
    Encoded made;
    for (const FileItem& item : batch) {
        if (stopping)
            return {};
        // A file that is skipped here or cannot be encoded is simply absent from the result. Its
        // clip still lacks the image, so a later run selects it again.
        if (item.path.isEmpty())
            continue;
        const auto data = previews ? media::makePreviewData(item.path, media::kPreviewQuality)
                                  : media::makeThumbnailData(item.path, media::kThumbnailQuality);
        if (data)
            made.append({item.clip, *data});
    }
    // Checked once more because a stop can come while the last file is being encoded.
    return stopping ? Encoded{} : made;
}

// Writes what was made to the clips that still exist and still lack it, and
// saves; gives how many clips were saved (none when the save fails: those
// clips still lack it and a later run picks them up).
int writeBatch(os::Context& context, const Encoded& made, bool previews)
{
    int written = 0;
    for (const auto& [id, data] : made) {
        // Encoding takes time, so the clip is looked up only now, and an image it has gained since
        // the selection is kept.
        store::Clip* clip = liveClip(context, id);
        if (!clip)
            continue;
        if (previews) {
            if (clip->previewData())
                continue;
            clip->setPreviewData(data);
        } else {
            if (clip->asset() && clip->asset()->imageData())
                continue;
            auto* asset = context.insert<store::ClipAsset>();
            asset->setImageData(data);
            clip->setAsset(asset);
        }
        ++written;
    }
    // The save is tried only when something was written, and a failed save gives 0 just as an
    // empty batch does.
    return written > 0 && context.save().ok() ? written : 0;
}

} // namespace

// The state one backfill carries from batch to batch. The continuations share it, so it lives
// until runBatch finishes the promise. The items are fixed at selection; clips added later are
// left to another run.
struct MediaRepairs::BackfillRun {
    Backfill kind;
    int batchSize;
    QList<FileItem> items;
    int total = 0;
    QPromise<int> promise;
};

MediaRepairs::MediaRepairs(os::PersistentStore& store, QObject* parent) : QObject(parent), m_store(store)
{
    // One thread keeps two passes of this object from rewriting the same clip at the same time.
    m_pool.setMaxThreadCount(1);
}

MediaRepairs::~MediaRepairs()
{
    stop();
    m_pool.waitForDone();
}

// Does not wait: the flag ends the task under way at its next clip, and clear drops those not
// started. The destructor does the waiting. No method here lowers the flag again, so this is
// final.
void MediaRepairs::stop()
{
    m_stopping = true;
    m_pool.clear();
}

// Counts in the store without fetching the clips, using the same condition by which the asset
// backfill selects them. A failed count gives 0, and the caller then skips that backfill.
int MediaRepairs::countClipsMissingAsset(os::Context& context)
{
    const auto counted = context.count(
        {QString::fromLatin1(store::Clip::entityName), Predicate::notNil(QStringLiteral("fileName")) && Predicate::isNil(QStringLiteral("asset"))});
    return counted.ok() ? counted.value() : 0;
}

QFuture<int> MediaRepairs::backfillMissingPreviews(int batchSize)
{
    return backfill(batchSize, Backfill::previews);
}

QFuture<int> MediaRepairs::backfillMissingAssets(int batchSize)
{
    return backfill(batchSize, Backfill::assets);
}

// Returns its future before the selection has run. The selection continues into runBatch, which
// reports the number of clips saved through the promise.
QFuture<int> MediaRepairs::backfill(int batchSize, Backfill kind)
{
    auto run = std::make_shared<BackfillRun>();
    run->kind = kind;
    // A size of 0 would keep runBatch at the same start for ever.
    run->batchSize = std::max(batchSize, 1);
    run->promise.start();
    QFuture<int> future = run->promise.future();
    // The selection reads every clip's relationships: it runs in a background
    // context too.
    const Predicate missing = kind == Backfill::previews ? Predicate::isNil(QStringLiteral("previewData"))
                                                         : Predicate::isNil(QStringLiteral("asset"));
    auto items = std::make_shared<QList<FileItem>>();
    m_store
        .performBackgroundTask(m_pool,
                               [items, missing](os::Context& context) {
                                   *items = fileItems(fetchClips(context, Predicate::notNil(QStringLiteral("fileName")) && missing),
                                                      store::storageRootOf(context));
                                   platform::handOff(items.get());
                               })
        .then(this, [this, run, items] {
            platform::takeOver(items.get());
            run->items = *items;
            runBatch(run, 0);
        });
    return future;
}

// Handles one batch and schedules the next only after this one is written, so no more than one
// batch of encoded images is held at a time. With 120 items and a size of 50 the starts are 0, 50
// and 100, and the call with 150 finishes the promise.
void MediaRepairs::runBatch(std::shared_ptr<BackfillRun> run, qsizetype start)
{
    // An empty selection finishes at once with 0. A stop finishes with what was saved so far, so
    // the future still gets a result.
    if (start >= run->items.size() || m_stopping) {
        run->promise.addResult(run->total);
        run->promise.finish();
        return;
    }
    const QList<FileItem> batch = run->items.mid(start, run->batchSize);
    const bool previews = run->kind == Backfill::previews;
    // A batch of large images takes hundreds of milliseconds to commit: it is
    // encoded, written and saved on the worker in a context of its own, and
    // the main context merges the save's notification.
    auto written = std::make_shared<int>(0);
    m_store
        .performBackgroundTask(m_pool,
                               [this, batch, previews, written](os::Context& context) {
                                   *written = writeBatch(context, encodeBatch(batch, previews, m_stopping), previews);
                                   platform::handOff(written.get());
                               })
        .then(this, [this, run, start, written] {
            platform::takeOver(written.get());
            run->total += *written;
            // Other work on the GUI thread goes first.
            QTimer::singleShot(0, this, [this, run, start] { runBatch(run, start + run->batchSize); });
        });
}

// Replaces thumbnails above the size limit with new ones made from the clip's image file. Clips
// whose file is not on disk keep the large one.
QFuture<int> MediaRepairs::regenerateFatAssets(int batchSize)
{
    auto count = std::make_shared<int>(0);
    const int size = std::max(batchSize, 1);
    return m_store
        .performBackgroundTask(m_pool,
                               [this, count, size](os::Context& context) {
                                   const QString root = store::storageRootOf(context);
                                   const QList<store::Clip*> clips = fetchClips(
                                       context, Predicate::notNil(QStringLiteral("fileName")) && Predicate::notNil(QStringLiteral("asset")));
                                   QList<FileItem> items;
                                   for (store::Clip* clip : clips) {
                                       const QString name = clip->fileName().value_or(QString());
                                       const auto data = clip->asset() ? clip->asset()->imageData() : std::nullopt;
                                       // The comparison is strict: a thumbnail of exactly
                                       // kFatAssetBytes is left alone.
                                       if (!name.isEmpty() && data && data->size() > kFatAssetBytes)
                                           items.append({clip->objectID(), joinSafe(root, name).value_or(QString())});
                                   }
                                   // The selection has read the image data of all these clips,
                                   // while the rewriting needs only the collected IDs and paths.
                                   refreshAll(context, clips);
                                   *count = rewriteInBatches(context, items, size, m_stopping, [&](const FileItem& item) -> store::Clip* {
                                       if (item.path.isEmpty() || !QFileInfo(item.path).isFile())
                                           return nullptr;
                                       // The file is encoded first and the clip looked up
                                       // afterwards, so a clip deleted during the encoding is
                                       // noticed before the write.
                                       const auto data = media::makeThumbnailData(item.path, media::kThumbnailQuality);
                                       store::Clip* clip = data ? liveClip(context, item.clip) : nullptr;
                                       if (!clip || !clip->asset())
                                           return nullptr;
                                       // The data is replaced inside the existing asset, so the
                                       // clip's relationship does not change.
                                       clip->asset()->setImageData(*data);
                                       return clip;
                                   });
                               })
        .then([count] { return *count; });
}

// Works from the stored thumbnail and not from the original, so it also covers clips whose file is
// not on this computer.
QFuture<int> MediaRepairs::regenerateOpaquePngThumbs(int batchSize)
{
    auto count = std::make_shared<int>(0);
    const int size = std::max(batchSize, 1);
    return m_store
        .performBackgroundTask(m_pool,
                               [this, count, size](os::Context& context) {
                                   const QList<store::Clip*> clips = fetchClips(context, Predicate::notNil(QStringLiteral("asset")));
                                   QList<os::ObjectID> items;
                                   for (store::Clip* clip : clips) {
                                       const auto data = clip->asset() ? clip->asset()->imageData() : std::nullopt;
                                       // Both tests must hold: small PNGs stay as they are, and a
                                       // thumbnail already rewritten as JPEG fails the signature
                                       // test and is not picked again.
                                       if (data && data->size() > kOpaquePngBytes && data->startsWith(kPngSignature))
                                           items << clip->objectID();
                                   }
                                   refreshAll(context, clips);
                                   *count = rewriteInBatches(context, items, size, m_stopping, [&](const os::ObjectID& id) -> store::Clip* {
                                       store::Clip* clip = liveClip(context, id);
                                       // The data is read again because the selection kept only
                                       // the IDs; a clip that has lost its asset or image is
                                       // skipped.
                                       const auto data = clip && clip->asset() ? clip->asset()->imageData() : std::nullopt;
                                       if (!data)
                                           return nullptr;
                                       const auto jpeg = media::reencodeAsJPEG(*data, media::kThumbnailQuality);
                                       // When the data cannot be re-encoded, the PNG stays in
                                       // place and the clip is not counted.
                                       if (!jpeg)
                                           return nullptr;
                                       clip->asset()->setImageData(*jpeg);
                                       return clip;
                                   });
                               })
        .then([count] { return *count; });
}

} // namespace kovi::sync
