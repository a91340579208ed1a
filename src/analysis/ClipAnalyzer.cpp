#include "ClipAnalyzer.h"

#include "AnalysisMedia.h"
#include "AnalysisProgress.h"
#include "AnalysisRun.h"
#include "CodeText.h"
#include "LabelClassifier.h"
#include "OcrEngine.h"
#include "TagVerification.h"
#include "TaggingControl.h"
#include "TextAnalysis.h"
#include "clip/ClipModel.h"
#include "platform/BackgroundPriority.h"
#include "platform/ThreadHandOff.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/objectstore/Context.h"
#include "store/ClipModel.h"
#include "store/LinkPreviewFile.h"
#include "store/Persistence.h"

#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <malloc.h>

namespace kovi::analysis {

const QSet<QString>& fallbackTaggerIDs()
{
    static const QSet<QString> ids{QStringLiteral("apple-fm"), QStringLiteral("apple-fm-vision"), QStringLiteral("vision")};
    return ids;
}

// Each analysis works mostly on one core at a time (text recognition is
// single-threaded), so three at once left most of a larger machine idle.
int ClipAnalyzer::defaultAnalysisPermits()
{
    return std::max(kAnalysisPermits, QThread::idealThreadCount());
}

ClipAnalyzer::ClipAnalyzer(Services services, QObject* parent)
    : QObject(parent),
      m_services(std::move(services)),
      m_throttle(m_services.analysisPermits > 0 ? m_services.analysisPermits : defaultAnalysisPermits()),
      m_vocabulary(*m_services.clock),
      m_statistics(*m_services.clock, [this] { return countLibraryStatistics(); })
{
    Q_ASSERT(m_services.store && m_services.defaults && m_services.clock && m_services.progress && m_services.power
             && m_services.media && m_services.text);
    m_text = m_services.text;
    m_labels = std::make_unique<LabelClassifier>(m_services.clip, m_services.labelCacheFolder, m_services.clipModelFile);
    m_imageAnalysis = std::make_unique<ImageAnalysis>(m_services.ocr, m_services.clip, m_labels.get());
    m_control = new TaggingControl(*m_services.defaults, *m_services.power, *m_services.clock, this);
    m_pool.setMaxThreadCount(m_services.workerThreads > 0 ? m_services.workerThreads
                                                          : std::max(4, QThread::idealThreadCount()));
    m_labelJob.setMaxThreadCount(1);
    m_heldStepTimer.setSingleShot(true);
    m_heldStepTimer.setInterval(0);
    connect(&m_heldStepTimer, &QTimer::timeout, this, &ClipAnalyzer::runHeldStep);
    // A reading takes long: it pauses for a hold between its words, and ends
    // when the analyzer stops.
    if (m_services.ocr)
        m_services.ocr->setPausePoint([this] {
            pauseWhileHeld();
            return m_stopping.load();
        });
    connect(m_services.progress, &AnalysisProgress::changed, this, &ClipAnalyzer::onProgressChanged);
    connect(m_control, &TaggingControl::cancelTokenChanged, this, &ClipAnalyzer::cancelTaggingRuns);
}

ClipAnalyzer::~ClipAnalyzer()
{
    // Work not begun is dropped; the units under way may still read the
    // services and finish before anything goes. Nothing is lost: results
    // are written on the GUI thread, each clip's in one save.
    stop();
    m_labelJob.waitForDone();
    m_pool.waitForDone();
    if (m_services.ocr)
        m_services.ocr->setPausePoint({});
}

void ClipAnalyzer::stop()
{
    {
        // Under the lock, so that a worker pausing for a hold sees it.
        const std::lock_guard lock(m_workerHoldMutex);
        m_stopping = true;
    }
    m_workerHoldEnded.notify_all();
    m_pool.clear();
    m_labelJob.clear();
}

bool ClipAnalyzer::labelsReady() const
{
    return m_labels->isReady();
}

void ClipAnalyzer::prepareLabels()
{
    if (m_labelJobRunning || m_stopping)
        return;
    ClipModel* clip = m_services.clip;
    if (m_labels->isReady() || !clip || !clip->isAvailable()) {
        labelJobEnded();
        return;
    }
    m_labelJobRunning = true;
    m_labelJob.start([this] {
        platform::runThisThreadLowest();
        m_labels->prepare(&m_stopping);
        onGuiThread([this] {
            m_labelJobRunning = false;
            labelJobEnded();
        });
    });
}

void ClipAnalyzer::labelJobEnded()
{
    auto waiters = std::exchange(m_labelWaiters, {});
    for (auto& then : waiters)
        then();
}

void ClipAnalyzer::whenLabelsReady(std::function<void()> then)
{
    if (m_labels->isReady())
        return then();
    m_labelWaiters.push_back(std::move(then));
    prepareLabels();
}

void ClipAnalyzer::takePendingLabels(VisionPass& pass) const
{
    if (!pass.labelsPending || !pass.imageVector)
        return;
    if (auto labels = m_labels->classify(*pass.imageVector, kLabelLimit, kLabelMinConfidence)) {
        pass.labels = std::move(*labels);
        pass.labelsPending = false;
    }
}

os::Context& ClipAnalyzer::context() const
{
    return m_services.store->mainContext();
}

void ClipAnalyzer::onWorker(std::function<void()> work, std::function<void()> done)
{
    platform::startHandedOff(m_pool, [this, work = std::move(work), done = std::move(done)]() mutable {
        platform::runThisThreadLowest();
        pauseWhileHeld();
        work();
        // What the work holds (its run) goes here, before the GUI thread
        // takes over: the run ends where its results are used.
        work = nullptr;
        // Once stopping, a unit's results may be cut short (a reading ended
        // early): nothing of it is written.
        if (!m_stopping)
            onGuiThread(std::move(done));
    });
}

// A skip raises the cancel token: the taggers working for analyses begun
// before it stop their requests.
void ClipAnalyzer::cancelTaggingRuns()
{
    for (const RunPtr& run : m_tagging)
        if (run->token != m_control->cancelToken())
            run->cancelled = true;
}

void ClipAnalyzer::onGuiThread(std::function<void()> fn)
{
    platform::postHandedOff(this, [this, fn = std::move(fn)]() mutable {
        // Behind the held ones, so that each clip's steps keep their order.
        if (m_resultsHeld || !m_heldSteps.empty())
            m_heldSteps.push_back(std::move(fn));
        else
            fn();
    });
}

void ClipAnalyzer::holdResults(bool held)
{
    if (held == m_resultsHeld)
        return;
    m_resultsHeld = held;
    {
        const std::lock_guard lock(m_workerHoldMutex);
        m_workersHeld = held;
    }
    if (!held)
        m_workerHoldEnded.notify_all();
    if (held) {
        const quint64 hold = ++m_holds;
        m_services.clock->singleShot(kLongestHoldMs, this, [this, hold] {
            if (hold == m_holds)
                holdResults(false);
        });
        return;
    }
    if (!m_heldSteps.empty())
        m_heldStepTimer.start();
}

void ClipAnalyzer::pauseWhileHeld()
{
    std::unique_lock lock(m_workerHoldMutex);
    m_workerHoldEnded.wait_for(lock, std::chrono::milliseconds(kLongestHoldMs),
                               [this] { return !m_workersHeld || m_stopping; });
}

void ClipAnalyzer::runHeldStep()
{
    if (m_resultsHeld || m_heldSteps.empty())
        return;
    std::function<void()> step = std::move(m_heldSteps.front());
    m_heldSteps.pop_front();
    step();
    if (!m_heldSteps.empty())
        m_heldStepTimer.start();
}

void ClipAnalyzer::onProgressChanged()
{
    const bool active = !m_services.progress->activeIDs().isEmpty();
    if (m_wasActive && !active) {
        m_control->resetWhenIdle();
        releaseOcrWhenQuiet();
    }
    m_wasActive = active;
}

// The text recogniser keeps an engine per analysis that ran at once; once
// no analysis has run for a while they go, on a worker since ending them
// takes a moment.
void ClipAnalyzer::releaseOcrWhenQuiet()
{
    OcrEngine* ocr = m_services.ocr;
    if (!ocr)
        return;
    const quint64 quietPeriod = ++m_quietPeriods;
    m_services.clock->singleShot(kOcrReleaseAfterIdleMs, this, [this, ocr, quietPeriod] {
        // Analyses ran meanwhile, or a later quiet period has its own timer.
        if (m_wasActive || quietPeriod != m_quietPeriods)
            return;
        m_pool.start([ocr] {
            platform::runThisThreadLowest();
            ocr->releaseIdle();
        });
    });
}

bool ClipAnalyzer::clipStillExists(const os::ObjectID& id)
{
    os::Object* object = context().existingObject(id);
    return object && !object->isDeleted();
}

// --- The pipeline -----------------------------------------------------------

void ClipAnalyzer::analyzeClip(const os::ObjectID& clipID, const QString& imagePath, std::function<void()> onAnalyzed)
{
    start(clipID, imagePath, std::move(onAnalyzed), false);
}

void ClipAnalyzer::start(const os::ObjectID& clipID, const QString& imagePath, std::function<void()> onAnalyzed,
                         bool replaceResults)
{
    if (!m_services.progress->begin(clipID, context())) {
        if (replaceResults) // a reanalysis registered it
            m_services.progress->finish(clipID);
        return;
    }
    auto run = std::make_shared<Run>();
    run->id = clipID;
    run->imagePath = imagePath;
    run->onAnalyzed = std::move(onAnalyzed);
    run->replaceResults = replaceResults;
    run->token = m_control->cancelToken();
    m_control->waitWhileHeld(run->token, [this, run](bool goOn) {
        if (!goOn)
            return leave(run, false);
        m_throttle.acquire([this, run] {
            run->holdsPermit = true;
            afterPermit(run);
        });
    });
}

// One worker decodes the file once for the text recognition, the CLIP
// vector, the colours and the small images, then computes the vector and
// the labels and recognises the text.
void ClipAnalyzer::afterPermit(const RunPtr& run)
{
    auto* clip = dynamic_cast<store::Clip*>(context().existingObject(run->id));
    if (!clip || clip->isDeleted())
        return leave(run, true);
    run->needsPreview = !clip->previewData().has_value();
    run->drawnCard = store::isDrawnLinkCard(*clip);
    const auto& syncActive = m_services.followUps.isSyncActive;
    run->needsCardThumbnail = syncActive && syncActive() && (!clip->asset() || !clip->asset()->imageData().has_value());
    run->pendingMeasures = 1;
    onWorker([this, run] { readImage(*run); },
             [this, run] {
                 saveRecognizedText(*run);
                 measured(run);
             });
}

void ClipAnalyzer::readImage(Run& run)
{
    AnalysisMedia::Needs needs;
    needs.textPixels = !run.drawnCard && m_imageAnalysis->recognizesText() ? ImageAnalysis::kOcrMaxPixels : 0;
    needs.clipShortSide = m_imageAnalysis->embeds() ? ImageAnalysis::kClipShortSide : 0;
    needs.preview = run.needsPreview;
    needs.thumbnail = run.needsCardThumbnail;
    AnalysisMedia::Measures measures = m_services.media->measure(run.imagePath, needs);
    run.preview = std::move(measures.preview);
    run.thumbnail = std::move(measures.thumbnail);
    run.colors = std::move(measures.colors);
    if (needs.clipShortSide > 0) {
        pauseWhileHeld();
        m_imageAnalysis->embed(measures.clipImage, kLabelLimit, kLabelMinConfidence, run.pass);
    }
    pauseWhileHeld();
    if (run.drawnCard) {
        run.colors = {};
        run.pass.labels.clear();
        run.pass.labelsPending = false;
    } else if (auto reading = m_imageAnalysis->read(measures.textImage)) {
        run.pass.ocrText = reading->lines.join(QLatin1Char(' '));
        run.pass.ocrLines = std::move(reading->lines);
        run.pass.ocrTagLines = std::move(reading->tagLines);
    }
    measures = {};
    // The decode's and the recognition's buffers (megabytes, freed just now)
    // go back to the system instead of staying in the heaps for the next
    // reader: a burst of analyses otherwise leaves them spread over every
    // heap the workers use.
    malloc_trim(0);
}

void ClipAnalyzer::saveRecognizedText(const Run& run)
{
    auto* clip = dynamic_cast<store::Clip*>(context().existingObject(run.id));
    if (!clip)
        return;
    clip->setOcrText(run.pass.ocrText && !run.pass.ocrText->isEmpty() ? run.pass.ocrText : std::nullopt);
    (void)context().save();
}

void ClipAnalyzer::measured(const RunPtr& run)
{
    if (--run->pendingMeasures > 0)
        return;
    // The analysis inputs; the clip may have gone meanwhile.
    auto* clip = dynamic_cast<store::Clip*>(context().existingObject(run->id));
    if (!clip || clip->isDeleted())
        return leave(run, true);
    run->title = clip->title().value_or(QString());
    if (!run->pass.labelsPending)
        return afterMeasures(run);
    // The taggers weigh the labels: they wait for the label vectors, which
    // come within seconds of the encoders.
    whenLabelsReady([this, run] {
        takePendingLabels(run->pass);
        afterMeasures(run);
    });
}

void ClipAnalyzer::afterMeasures(const RunPtr& run)
{
    m_control->waitWhileHeld(run->token, [this, run](bool goOn) {
        if (!goOn || !clipStillExists(run->id))
            return leave(run, true);
        beginTagging(run);
    });
}

void ClipAnalyzer::beginTagging(const RunPtr& run)
{
    const bool modelInstalled = m_services.taggers && m_services.taggers->installedModelID().has_value();
    const os::ObjectID id = run->id;
    onGuiThread([this, id, modelInstalled] {
        m_services.progress->setPhase(id, modelInstalled ? AnalysisPhase::loadingModel : AnalysisPhase::tagging);
    });
    m_tagging.push_back(run);
    onWorker([this, run] { tagOnWorker(run); },
             [this, run] {
                 m_tagging.erase(std::remove(m_tagging.begin(), m_tagging.end(), run), m_tagging.end());
                 writeResults(run);
             });
}

void ClipAnalyzer::tagOnWorker(const RunPtr& run)
{
    // Refreshing the vocabulary counts every tag's clips: here, not on the GUI thread.
    if (auto cached = m_vocabulary.cachedTitles()) {
        run->vocabulary = std::move(*cached);
    } else {
        auto worker = m_services.store->container().newContext();
        run->vocabulary = m_vocabulary.titles(*worker);
    }
    const TaggingEvidence evidence = run->evidence();
    const os::ObjectID id = run->id;
    auto markTagging = [this, id] {
        onGuiThread([this, id] { m_services.progress->setPhase(id, AnalysisPhase::tagging); });
    };

    if (LanguageTaggers* taggers = m_services.taggers) {
        run->insights = taggers->visionLanguageInsights(evidence, markTagging, &run->cancelled);
        if (run->insights) {
            run->tagger = Run::Tagger::visionLanguage;
        } else if (!run->cancelled) {
            markTagging();
            if (auto answer = taggers->systemModelInsights(evidence, &run->cancelled)) {
                run->insights = std::move(answer->insights);
                run->tagger = answer->sawImage ? Run::Tagger::systemModelWithImage : Run::Tagger::systemModel;
            }
        }
        // A tagger stopped by a skip: nothing of this run is written.
        run->skipped = !run->insights && run->cancelled;
        if (run->skipped)
            return;
    }
    if (run->insights) {
        ClipModel* clip = m_services.clip;
        const TextEncoder encode = (clip && clip->isAvailable())
            ? TextEncoder([clip](const QString& text) { return clip->encodeText(text); })
            : TextEncoder();
        run->tags = verifyTags(run->insights->tags, run->pass.imageVector, run->labelNames(),
                               run->pass.ocrText.value_or(QString()), encode);
    } else {
        run->tagger = Run::Tagger::fallback;
        // The text line by line, as it was recognised; of a fresh reading
        // only its words sure enough to lend tags.
        const QString text = run->pass.ocrLines.isEmpty() ? run->pass.ocrText.value_or(QString())
                                                           : run->pass.ocrTagLines.join(QLatin1Char('\n'));
        run->tags = fallbackTags(run->pass.labels, text, m_statistics.current());
    }
}

QStringList ClipAnalyzer::fallbackTags(const QList<Label>& labels, const QString& text, const DFStats& stats) const
{
    constexpr float kNounConfidence = 0.92f;
    constexpr double kVisionWeight = 0.55;
    constexpr double kTextWeight = 0.45;
    constexpr double kMinScore = 0.14;
    constexpr double kMinVision = 0.34;
    constexpr int kMaxTags = 10;

    // The text's keywords count as sure labels, taken whole ("olive oil").
    QList<Label> keywords;
    for (const QString& noun : keywordNouns(*m_text, text, {}, {}, kImageTextKeywordTags))
        keywords.append({noun, kNounConfidence});
    QStringList tags;
    for (const SuggestedTag& s : suggestTags(labels, text, stats, kVisionWeight, kTextWeight, *m_text, keywords)) {
        if (s.score >= kMinScore || s.visionConfidence >= kMinVision)
            tags.append(s.text);
        if (tags.size() == kMaxTags)
            break;
    }
    return tags;
}

// Every clip's search text (title, recognised text, tag and collection
// titles), read in a context of the worker's own.
DFStats ClipAnalyzer::countLibraryStatistics()
{
    QStringList texts;
    {
        auto worker = m_services.store->container().newContext();
        auto clips = worker->fetch<store::Clip>();
        if (clips.ok())
            for (store::Clip* clip : clips.value()) {
                QStringList parts{clip->title().value_or(QString()), clip->ocrText().value_or(QString())};
                parts += clip->tagTitles();
                for (store::ClipCollection* collection : clip->clipCollections())
                    parts.append(collection->title().value_or(QString()));
                texts.append(parts.join(QLatin1Char(' ')));
            }
    }
    return documentFrequencies(texts, *m_text);
}

void ClipAnalyzer::writeResults(const RunPtr& run)
{
    if (!run->skipped && applyResults(*run) && run->onAnalyzed)
        run->onAnalyzed();
    leave(run, true);
}

void ClipAnalyzer::leave(const RunPtr& run, bool releasePermit)
{
    const os::ObjectID id = run->id;
    onGuiThread([this, id] {
        if (m_services.followUps.offerToSmartCollections && clipStillExists(id))
            m_services.followUps.offerToSmartCollections(id, context());
    });
    if (releasePermit && run->holdsPermit) {
        run->holdsPermit = false;
        onGuiThread([this] { m_throttle.release(); });
    }
    onGuiThread([this, id] { m_services.progress->finish(id); });
}

} // namespace kovi::analysis
