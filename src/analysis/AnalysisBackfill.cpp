// The vector backfill: clips saved while the CLIP encoders were missing get
// their vectors once the encoders are ready, through the analysis' own
// progress, hold and permits.
#include "AnalysisMedia.h"
#include "AnalysisProgress.h"
#include "AnalysisRun.h"
#include "TaggingControl.h"
#include "platform/Log.h"
#include "platform/objectstore/Context.h"
#include "platform/objectstore/PersistentStore.h"
#include "store/ClipModel.h"
#include "store/LinkPreviewFile.h"
#include "store/Persistence.h"

#include <QFileInfo>

namespace kovi::analysis {

// Finds clips with an image file but no vector and encodes them, a few at a time.
// embedMissingVectors starts a run or joins the running one; startBackfillPass fetches the IDs on
// a worker and fills the queue on the GUI thread. feedBackfill then starts clips up to the
// throttle's limit, and each one that ends comes back through embeddingEnded to feed the next.
// Once the queue and the count in flight are both zero, backfillPassEnded plans another pass or
// calls the waiters. All of this shares m_backfill, which belongs to the GUI thread.
QList<os::ObjectID> ClipAnalyzer::fetchClipsWithoutVector(os::Context& context)
{
    const os::Predicate missing = os::Predicate::isNil(QStringLiteral("clipEmbedding"))
        && os::Predicate::notNil(QStringLiteral("fileName"))
        && os::Predicate::notEquals(QStringLiteral("fileName"), QString());
    auto fetched = context.fetch<store::Clip>(missing, {{QStringLiteral("createdAt"), true}});
    QList<os::ObjectID> ids;
    // A failed fetch gives an empty list, so the pass ends as if no vector were missing.
    if (fetched.ok())
        for (store::Clip* clip : fetched.value())
            ids.append(clip->objectID());
    return ids;
}

// Calls made during a run start nothing of their own: however many come, they set one flag for one
// more pass, and their callbacks wait for the end of the whole run.
void ClipAnalyzer::embedMissingVectors(std::function<void()> onFinished)
{
    // Kept after a run ends, so that the tried set still holds in the next one.
    if (!m_backfill)
        m_backfill = std::make_unique<Backfill>();
    if (onFinished)
        m_backfill->waiters.push_back(std::move(onFinished));
    if (m_backfill->running) {
        m_backfill->again = true;
        return;
    }
    m_backfill->running = true;
    m_backfill->activeLooks = 0;
    m_backfill->total = 0;
    startBackfillPass();
}

void ClipAnalyzer::startBackfillPass()
{
    struct Found {
        QList<os::ObjectID> ids;
        std::shared_ptr<const DFStats> stats;
    };
    auto found = std::make_shared<Found>();
    onWorker(
        [this, found] {
            auto worker = m_services.store->container().newContext();
            found->ids = fetchClipsWithoutVector(*worker);
            // The tag statistics are gathered only when there is a clip to use them.
            if (!found->ids.isEmpty())
                found->stats = std::make_shared<const DFStats>(m_statistics.current());
        },
        [this, found] {
            Backfill& b = *m_backfill;
            b.queue.clear();
            // A clip that was tried but got no vector is still found by the fetch; without this
            // check every further pass would encode it again.
            for (const os::ObjectID& id : found->ids)
                if (!b.tried.contains(id))
                    b.queue.append(id);
            // Adds up over the passes of a run. With 10 clips queued, one of them skipped because
            // it was in analysis, the next pass queues that one again and the total becomes 11.
            b.total += int(b.queue.size());
            // The pill counts the whole queue from now on, not each clip as it begins.
            m_services.progress->expect(b.queue);
            b.stats = found->stats;
            b.token = m_control->cancelToken();
            b.sawActive = false;
            if (!b.queue.isEmpty())
                KOVI_LOG_INFO("ingest") << qPrintable(
                    QStringLiteral("adding CLIP vectors to %1 clip(s)").arg(b.queue.size()));
            // Needed for an empty queue too, since this call is what ends the pass.
            feedBackfill();
        });
}

// Keeps one clip per permit in flight; the rest wait in the queue, so that
// a library of thousands of clips never queues thousands of analyses.
void ClipAnalyzer::feedBackfill()
{
    Backfill& b = *m_backfill;
    // A skip gives up the clips not begun yet as well.
    if (m_control->cancelToken() != b.token) {
        // Only clips still queued are dropped here; those in flight end through embeddingEnded.
        m_services.progress->forget(b.queue);
        b.queue.clear();
    }
    // Read anew on each call, so a changed limit counts from the next clip that ends.
    const int limit = m_throttle.limit();
    while (b.inFlight < limit && !b.queue.isEmpty()) {
        const os::ObjectID id = b.queue.takeFirst();
        if (startEmbedding(id))
            ++b.inFlight;
        else
            m_services.progress->forget({id});
    }
    // Clips that were refused or dropped count as done: a total of 10 with 6 queued and 2 in
    // flight reports 2.
    if (b.total > 0)
        Q_EMIT backfillProgress(b.total - int(b.queue.size()) - b.inFlight, b.total);
    if (b.inFlight == 0 && b.queue.isEmpty())
        backfillPassEnded();
}

// True means a run has begun that will come back through embeddingEnded; false means the clip
// takes no place in flight and the caller moves on to the next.
bool ClipAnalyzer::startEmbedding(const os::ObjectID& id)
{
    Backfill& b = *m_backfill;
    auto* clip = dynamic_cast<store::Clip*>(context().existingObject(id));
    // The clip may have been deleted or given its vector since the worker fetched its ID.
    if (!clip || clip->isDeleted() || clip->clipEmbedding())
        return false;
    if (m_services.progress->activeIDs().contains(id)) {
        // Not added to the tried set, so a later pass can still take this clip.
        b.sawActive = true;
        return false;
    }
    // Marked before the file is checked, so a clip whose file is missing is not tried again
    // either. The call to begin comes last below, so such a clip is never registered as active.
    b.tried.insert(id);
    const auto path = store::fileInStorageRoot(clip->fileName().value_or(QString()), context());
    if (!path || !QFileInfo::exists(*path) || !m_services.progress->begin(id, context()))
        return false;
    auto run = std::make_shared<Run>();
    run->id = id;
    run->imagePath = *path;
    run->token = b.token;
    run->pass.ocrText = clip->ocrText();
    // Only clips tagged by a fallback tagger gain label tags; for the others the statistics stay
    // null and their tags are left alone.
    if (fallbackTaggerIDs().contains(clip->taggedBy().value_or(QString())) && !store::isDrawnLinkCard(*clip))
        run->labelTagStats = b.stats;
    m_control->waitWhileHeld(run->token, [this, run](bool goOn) {
        // No permit has been acquired at this point, so none may be released.
        if (!goOn)
            return embeddingEnded(run, false);
        m_throttle.acquire([this, run] {
            run->holdsPermit = true;
            onWorker([this, run] { embedOnWorker(*run); },
                     [this, run] {
                         if (!run->pass.labelsPending || !run->labelTagStats) {
                             applyEmbedding(*run);
                             return embeddingEnded(run, true);
                         }
                         // The label tags follow once the label vectors are ready.
                         whenLabelsReady([this, run] {
                             takePendingLabels(run->pass);
                             onWorker([this, run] { addLabelTags(*run); },
                                      [this, run] {
                                          applyEmbedding(*run);
                                          embeddingEnded(run, true);
                                      });
                         });
                     });
        });
    });
    return true;
}

void ClipAnalyzer::embedOnWorker(Run& run)
{
    if (!m_imageAnalysis->embeds())
        return;
    AnalysisMedia::Needs needs;
    needs.clipShortSide = ImageAnalysis::kClipShortSide;
    const AnalysisMedia::Measures measures = m_services.media->measure(run.imagePath, needs);
    m_imageAnalysis->embed(measures.clipImage, kLabelLimit, kLabelMinConfidence, run.pass);
    // Adds nothing while the labels are still pending; startEmbedding calls it again once they
    // have been taken over.
    addLabelTags(run);
}

// The tags the labels add to what the clip's text alone gave it.
void ClipAnalyzer::addLabelTags(Run& run) const
{
    if (!run.labelTagStats || run.pass.labels.isEmpty())
        return;
    const QString text = run.pass.ocrText.value_or(QString());
    // The difference of the two results is what the labels brought in: if both give "invoice" and
    // only the first gives "dog", just "dog" is added.
    const QStringList withLabels = fallbackTags(run.pass.labels, text, *run.labelTagStats);
    const QStringList fromText = fallbackTags({}, text, *run.labelTagStats);
    for (const QString& tag : withLabels)
        if (!fromText.contains(tag, Qt::CaseInsensitive))
            run.tags.append(tag);
}

void ClipAnalyzer::embeddingEnded(const RunPtr& run, bool releasePermit)
{
    leave(run, releasePermit);
    // Must come before feedBackfill, which would otherwise see the place as taken and never find
    // the pass finished.
    --m_backfill->inFlight;
    feedBackfill();
}

void ClipAnalyzer::backfillPassEnded()
{
    Backfill& b = *m_backfill;
    b.stats.reset();
    // Looks made only for active clips are limited, so a clip that stays in analysis can't keep
    // the run going for ever.
    const bool lookAgain = b.sawActive && b.activeLooks < kBackfillActiveLooks;
    if (b.again || lookAgain) {
        // Clips in analysis meanwhile are looked at again once it has moved on.
        const qint64 delay = b.again ? 0 : kBackfillActiveLookMs;
        if (!b.again)
            ++b.activeLooks;
        b.again = false;
        b.sawActive = false;
        // The run still counts as running during the delay, so a call to embedMissingVectors
        // meanwhile joins it instead of starting a second one.
        m_services.clock->singleShot(delay, this, [this] { startBackfillPass(); });
        return;
    }
    b.running = false;
    Q_EMIT backfillProgress(0, 0);
    // Moved out first, with running already false: a callback may ask for a new backfill, which
    // adds to the waiters while this loop runs.
    auto waiters = std::move(b.waiters);
    b.waiters.clear();
    for (auto& done : waiters)
        done();
}

} // namespace kovi::analysis
