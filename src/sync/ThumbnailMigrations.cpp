/*
 * Finds clips whose card thumbnails need making again, encodes new images one clip at a time and
 * saves them in batches. A Run picks its candidates in a background context, then loops: next()
 * sends a clip to the pool, make() decides there what becomes of it, and the continuation on the
 * Run's own thread files the outcome and moves on. The pool and the stop flag belong to the owner
 * and are shared by its runs. An id enters m_done before its images are saved, so the stored list
 * may be written only while m_pending is empty.
 */
#include "ThumbnailMigrations.h"

#include "OriginalTransfer.h"
#include "media/ImageEncoders.h"
#include "media/ImageSizing.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/SafePath.h"
#include "platform/ThreadHandOff.h"
#include "platform/objectstore/PersistentStore.h"
#include "store/ClipModel.h"
#include "store/Persistence.h"

#include <QFileInfo>
#include <QPromise>
#include <QSet>
#include <QtConcurrent>

namespace kovi::sync {

using os::Predicate;

namespace {

// A 1024 by 500 image has exactly this ratio and fails the strict comparison below; 1024 by 499
// (about 2.052) passes.
constexpr double kStarvedPreviewRatio = 2.048;
constexpr double kStarvedLongSide = 1024;
constexpr double kStarvedShortSideMax = 499;

struct Candidate {
    os::ObjectID clip;
    QString id; // upper-case canonical UUID text
    QString fileName;
    QSizeF thumbnail; // the starved migration's: the current thumbnail's pixel size
};

// QUuid prints lower case while the done list is matched as exact text, so ids take this form
// before they are looked up or stored.
QString idText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// Only a preview that can be measured rules a clip out: 2000 by 1000 gives 2.0 and is refused,
// 3000 by 1000 gives 3.0 and passes. A missing or unreadable preview leaves the decision to the
// thumbnail.
bool starvedPreviewAllows(const std::optional<QByteArray>& preview)
{
    if (!preview)
        return true;
    const auto size = media::imageDataPixelSize(*preview);
    if (!size)
        return true;
    const double longSide = std::max(size->width(), size->height());
    const double shortSide = std::min(size->width(), size->height());
    return longSide / shortSide > kStarvedPreviewRatio;
}

// The thumbnail's size when it is starved.
std::optional<QSizeF> starvedThumbnail(const std::optional<QByteArray>& thumbnail)
{
    const auto size = thumbnail ? media::imageDataPixelSize(*thumbnail) : std::nullopt;
    if (!size)
        return std::nullopt;
    const double longSide = std::max(size->width(), size->height());
    const double shortSide = std::min(size->width(), size->height());
    // 1024 by 300 counts as starved, 1024 by 500 does not; a short side below one pixel is taken
    // as a bad size, not a narrow image.
    if (longSide >= kStarvedLongSide && shortSide >= 1 && shortSide <= kStarvedShortSideMax)
        return size;
    return std::nullopt;
}

// Whether the thumbnail already has the size the current rule gives the
// image file (an image whose own short side is below 500 px): made again,
// it would come out the same.
bool followsTheRule(const QSizeF& thumbnail, const QString& path)
{
    const auto image = media::imageFilePixelSize(path);
    // An unreadable file does not count as following the rule, so make() goes on to the encoder,
    // whose result then decides.
    if (!image || image->isEmpty())
        return false;
    const double expected = media::thumbnailPixelSizeForImage(image->width(), image->height());
    // Only the long sides are compared, with one pixel allowed for rounding: for an expected 2048,
    // 2047 matches and 1024 does not.
    return std::abs(std::max(thumbnail.width(), thumbnail.height()) - expected) <= 1;
}

// The candidates, read in a background context so that the image headers
// of previews and thumbnails are not read on the GUI thread.
QList<Candidate> selectCandidates(os::Context& context, ThumbnailMigrations::Kind kind, const QSet<QString>& done)
{
    const bool starved = kind == ThumbnailMigrations::Kind::starved;
    // The starved predicate demands an asset because the loop below reads clip->asset() without a
    // null check. The alpha one does not, and write() creates an asset where there is none.
    const Predicate predicate = starved ? Predicate::notNil(QStringLiteral("asset")) && Predicate::notNil(QStringLiteral("fileName"))
                                        : Predicate::endsWith(QStringLiteral("fileName"), QStringLiteral(".png"), os::FoldCase);
    auto fetched = context.fetch<store::Clip>(predicate);
    QList<Candidate> out;
    // A failed fetch looks like an empty selection: the run ends with zero counts and the done
    // list stays untouched.
    if (!fetched.ok())
        return out;
    for (store::Clip* clip : fetched.value()) {
        const QString name = clip->fileName().value_or(QString());
        const auto id = clip->id();
        if (name.isEmpty() || !id || done.contains(idText(*id)))
            continue;
        std::optional<QSizeF> thumbnail;
        // The order matters: alpha clips skip the whole test, so none of their image headers are
        // read, and the thumbnail is measured only once the preview has let the clip through. The
        // assignment keeps the size for followsTheRule().
        if (starved && (!starvedPreviewAllows(clip->previewData()) || !(thumbnail = starvedThumbnail(clip->asset()->imageData()))))
            continue;
        out.append({clip->objectID(), idText(*id), name, thumbnail.value_or(QSizeF())});
    }
    return out;
}

} // namespace

// One run of one migration; deletes itself at the end.
class ThumbnailMigrations::Run : public QObject {
public:
    Run(ThumbnailMigrations& owner, os::Context& context, Kind kind)
        : QObject(&owner), m_owner(owner), m_context(context), m_kind(kind)
    {
        m_promise.start();
    }
    ~Run() override
    {
        // finish() has already delivered the counts, and a promise must not be completed twice.
        if (m_finished)
            return;
        // A run ended by a stop is cancelled, so that no continuation runs:
        // its owner may be part-way through its own destruction.
        if (stopping())
            m_promise.future().cancel();
        else
            m_promise.addResult(m_counts);
        m_promise.finish();
    }

    QFuture<MigrationCounts> future() { return m_promise.future(); }

    void begin()
    {
        if (stopping())
            return finish(false);
        for (const QString& id : m_owner.m_defaults.stringList(key()))
            m_done.insert(id);
        // The selection gets copies, so the pool thread never reads m_done.
        const QSet<QString> done = m_done;
        const Kind kind = m_kind;
        auto candidates = std::make_shared<QList<Candidate>>();
        m_owner.m_store
            .performBackgroundTask(m_owner.m_pool,
                                   [candidates, kind, done](os::Context& c) {
                                       *candidates = selectCandidates(c, kind, done);
                                       platform::handOff(candidates.get());
                                   })
            .then(this, [this, candidates] {
                platform::takeOver(candidates.get());
                if (stopping())
                    return finish(false);
                m_candidates = *candidates;
                if (m_candidates.isEmpty())
                    return finish(false);
                // Read once, so that one run treats all its missing files alike even if the
                // setting changes meanwhile.
                m_optimizing = m_owner.m_transfer.optimizingStorage();
                next(0);
            });
    }

private:
    struct Made {
        // markDone records the clip without touching its images, unresolved only counts it, and
        // write carries new images to flush().
        enum class Outcome { markDone, unresolved, write } outcome = Outcome::unresolved;
        QByteArray thumbnail;
        std::optional<QByteArray> preview;
    };

    SettingsKey key() const
    {
        return m_kind == Kind::starved ? SettingsKey::StarvedThumbsDoneIDs : SettingsKey::AlphaThumbsDoneIDs;
    }

    bool stopping() const { return m_owner.m_stopping.load(); }

    // Off the GUI thread: the file (downloaded when missing and possible) and
    // its images, one step at a time; a stop between steps leaves the clip
    // unresolved (left for a later run).
    Made make(const Candidate& candidate, const QString& root) const
    {
        // The outcome starts as unresolved, so the early returns below that set nothing leave the
        // clip for a later run.
        Made made;
        if (stopping())
            return made;
        QString path = joinSafe(root, candidate.fileName).value_or(QString());
        if (path.isEmpty() || !QFileInfo(path).isFile()) {
            // With storage optimized a missing original is not fetched just for a thumbnail;
            // marking the clip done keeps later runs from coming back to it.
            if (m_optimizing) {
                made.outcome = Made::Outcome::markDone;
                return made;
            }
            if (m_kind == Kind::starved || !m_owner.m_transfer.syncActive())
                return made;
            // This call blocks, which is acceptable only because make() runs on the pool and not
            // on the GUI thread.
            const auto placed = m_owner.m_transfer.download(OriginalSync::Role::image, QUuid(candidate.id), candidate.fileName);
            if (!placed.ok() || stopping())
                return made;
            path = placed.value();
        }
        if (m_kind == Kind::starved && followsTheRule(candidate.thumbnail, path)) {
            made.outcome = Made::Outcome::markDone;
            return made;
        }
        const auto thumbnail = media::makeThumbnailData(path, media::kThumbnailQuality);
        if (stopping())
            return made;
        // A file that yields no thumbnail is marked done, or each later run would try it again.
        if (!thumbnail) {
            made.outcome = Made::Outcome::markDone;
            return made;
        }
        if (m_kind == Kind::alpha) {
            made.preview = media::makePreviewData(path, media::kPreviewQuality);
            if (stopping())
                return made;
        }
        // Set last, so that a stop between the two encodes cannot pass on a thumbnail without its
        // preview.
        made.outcome = Made::Outcome::write;
        made.thumbnail = *thumbnail;
        return made;
    }

    void next(qsizetype index)
    {
        if (stopping())
            return finish(false);
        // Saves the remainder: with 23 changed clips, ten went after the 10th, ten after the 20th
        // and three go here. The starved run also writes the done list itself, since flush() skips
        // that when nothing is pending.
        if (index >= m_candidates.size())
            return flush([this] { finish(m_kind == Kind::starved); });
        const Candidate candidate = m_candidates[index];
        // Read before the hand-over, because the main context must not be used from the pool
        // thread.
        const QString root = store::storageRootOf(m_context);
        QtConcurrent::run(&m_owner.m_pool, [this, candidate, root] { return make(candidate, root); })
            .then(this, [this, candidate, index](const Made& made) {
                // m_done may name pending clips that are not saved yet, so a stopped run ends
                // without writing the list.
                if (stopping())
                    return finish(false);
                switch (made.outcome) {
                case Made::Outcome::unresolved:
                    ++m_counts.unresolved;
                    return next(index + 1);
                case Made::Outcome::markDone:
                    m_done.insert(candidate.id);
                    return next(index + 1);
                case Made::Outcome::write:
                    break;
                }
                m_done.insert(candidate.id);
                m_pending.append({candidate.clip, made});
                // The pause follows a changed clip, and after a full batch it starts only when the
                // save has ended. Clips that needed no write go straight on.
                const auto pause = [this, index] { m_owner.m_clock.singleShot(kPauseMs, this, [this, index] { next(index + 1); }); };
                if (m_pending.size() >= kSaveEvery)
                    flush(pause);
                else
                    pause();
            });
    }

    struct Write {
        // An id rather than a pointer, because the write happens in another context than the
        // selection.
        os::ObjectID clip;
        Made made;
    };

    // Writes one clip's new images into a context; false when the clip is gone.
    static bool write(os::Context& context, const Write& item)
    {
        os::Object* object = context.existingObject(item.clip);
        // The clip may have been deleted since the selection, and the entity name must match
        // before the cast below.
        if (!object || object->entity().name != QLatin1String(store::Clip::entityName))
            return false;
        auto* clip = static_cast<store::Clip*>(object);
        store::ClipAsset* asset = clip->asset();
        if (!asset)
            asset = context.insert<store::ClipAsset>();
        asset->setImageData(item.made.thumbnail);
        clip->setAsset(asset);
        if (item.made.preview)
            clip->setPreviewData(*item.made.preview);
        return true;
    }

    // Commits the pending clips in a context of the worker's own (a save of
    // ten card thumbnails takes too long for the GUI thread; the main context
    // merges the save's announcement), then records the handled ids and
    // continues.
    void flush(std::function<void()> then)
    {
        if (m_pending.isEmpty())
            return then();
        // Emptied before the task starts, so the worker owns this batch and no clip is written
        // twice.
        const QList<Write> taken = std::exchange(m_pending, {});
        auto written = std::make_shared<int>(0);
        m_owner.m_store
            .performBackgroundTask(m_owner.m_pool,
                                   [taken, written](os::Context& context) {
                                       int changed = 0;
                                       for (const Write& item : taken)
                                           changed += write(context, item) ? 1 : 0;
                                       // written stays 0 unless the save succeeds, so regenerated
                                       // counts saved clips only: ten taken with one deleted
                                       // meanwhile adds nine.
                                       if (changed > 0 && context.save().ok())
                                           *written = changed;
                                       platform::handOff(written.get());
                                   })
            .then(this, [this, written, then = std::move(then)] {
                platform::takeOver(written.get());
                m_counts.regenerated += *written;
                // Comes before the stop test, so that clips saved while a stop arrived are still
                // remembered.
                writeDoneList();
                if (stopping())
                    return finish(false);
                then();
            });
    }

    // Replaces the whole stored list; earlier ids survive because begin() loaded them into m_done.
    void writeDoneList() { m_owner.m_defaults.setValue(key(), QStringList(m_done.cbegin(), m_done.cend())); }

    void finish(bool writeDone)
    {
        if (writeDone)
            writeDoneList();
        m_finished = true;
        m_promise.addResult(m_counts);
        m_promise.finish();
        // Deletion is deferred because finish() is called from the run's own member functions.
        deleteLater();
    }

    ThumbnailMigrations& m_owner;
    os::Context& m_context;
    const Kind m_kind;
    QPromise<MigrationCounts> m_promise;
    bool m_finished = false;
    QSet<QString> m_done;
    QList<Candidate> m_candidates;
    QList<Write> m_pending;
    MigrationCounts m_counts;
    bool m_optimizing = false;
};

ThumbnailMigrations::ThumbnailMigrations(os::PersistentStore& store, Defaults& defaults, Clock& clock,
                                         OriginalTransfer& transfer, QObject* parent)
    : QObject(parent), m_store(store), m_defaults(defaults), m_clock(clock), m_transfer(transfer)
{
    // One thread keeps the steps in sequence, even when both migrations run at the same time.
    m_pool.setMaxThreadCount(1);
}

ThumbnailMigrations::~ThumbnailMigrations()
{
    stop();
    m_pool.waitForDone();
}

void ThumbnailMigrations::stop()
{
    // Raised before the queue is cleared, so that a continuation arriving later ends its run
    // instead of queueing another step.
    m_stopping = true;
    m_pool.clear();
}

QFuture<MigrationCounts> ThumbnailMigrations::migrateStarvedThumbnails(os::Context& mainContext)
{
    return start(mainContext, Kind::starved);
}

QFuture<MigrationCounts> ThumbnailMigrations::migrateAlphaThumbnails(os::Context& mainContext)
{
    return start(mainContext, Kind::alpha);
}

QFuture<MigrationCounts> ThumbnailMigrations::start(os::Context& mainContext, Kind kind)
{
    auto* run = new Run(*this, mainContext, kind);
    QFuture<MigrationCounts> future = run->future();
    run->begin();
    return future;
}

} // namespace kovi::sync
