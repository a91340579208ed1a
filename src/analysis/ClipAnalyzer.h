#pragma once
// On-device analysis of clips, owned by the application. For one clip it
// registers the clip's progress, waits while tagging is held, takes one of
// the analysis permits, reads the image (text, labels, CLIP vector,
// colours, preview), asks a language tagger or falls back to labels and
// nouns, verifies model tags against the image, and writes the results into
// the clip with `taggedBy` naming the tagger. Every way out finishes the
// progress, offers the clip to the smart collections and returns the permit.
//
// The entry points run on the GUI thread and return at once; image work and
// taggers run on the analyzer's own worker pool, and only results come back
// to the GUI thread, which alone reads and writes the store's main context.
// When the analyzer is destroyed (quitting) the work queued on its pool is
// dropped and only the units of work under way are waited for.
#include "IngestThrottle.h"
#include "LanguageTaggers.h"
#include "LibraryStatistics.h"
#include "TagSuggestions.h"
#include "TagVocabulary.h"
#include "platform/objectstore/ObjectID.h"

#include <QObject>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace kovi {
class Clock;
class Defaults;
}
namespace kovi::os {
class Context;
}
namespace kovi::store {
class Clip;
class PersistenceController;
}

namespace kovi::analysis {

class AnalysisMedia;
class AnalysisProgress;
class ClipModel;
class ImageAnalysis;
class LabelClassifier;
class MemoryPressureSource;
class OcrEngine;
class PowerSource;
class TaggingControl;
class TextAnalysis;
struct VisionPass;

// The `taggedBy` values of clips tagged without the downloaded model.
const QSet<QString>& fallbackTaggerIDs();

class ClipAnalyzer : public QObject {
    Q_OBJECT
public:
    enum class OriginalRole { image, document };

    // Calls into subsystems built beside the analysis; each may be left empty.
    struct FollowUps {
        // SmartCollections.autoAdd.
        std::function<void(const os::ObjectID&, os::Context&)> offerToSmartCollections;
        // Whether cloud sync runs; whether the clip's original of a role is uploaded; an upload.
        std::function<bool()> isSyncActive;
        std::function<bool(OriginalRole, const QUuid& clipID)> isUploaded;
        std::function<void(OriginalRole, const QUuid& clipID, const QString& path, const QString& fileName)> uploadOriginal;
        // The clip's image file, fetched from the cloud when only the cloud
        // has it; done(path) or done(nothing, error text), on the GUI thread.
        // Empty: the file in the storage root, when it is there.
        std::function<void(const QUuid& clipID, const QString& fileName,
                           std::function<void(std::optional<QString>, QString)> done)>
            ensureLocalImage;
    };

    struct Services {
        store::PersistenceController* store = nullptr;
        Defaults* defaults = nullptr;
        Clock* clock = nullptr;
        AnalysisProgress* progress = nullptr;
        PowerSource* power = nullptr;
        AnalysisMedia* media = nullptr;
        MemoryPressureSource* memoryPressure = nullptr; // handed to the language taggers
        ClipModel* clip = nullptr;                      // null or unavailable: no vectors, no labels
        OcrEngine* ocr = nullptr;                       // null: no recognised text
        LanguageTaggers* taggers = nullptr;             // null: both models unavailable
        const TextAnalysis* text = nullptr;             // nouns and lemmas of recognised text and notes
        // Where label text vectors are cached, and the CLIP model file whose
        // digest names the cache.
        QString labelCacheFolder;
        QString clipModelFile;
        FollowUps followUps;
        // Worker threads of the pool (0: the processor count, at least 4).
        int workerThreads = 0;
        // Analyses past the throttle at once (0: defaultAnalysisPermits()).
        int analysisPermits = 0;
    };

    // The fewest analysis permits; machines with more processors get one per processor.
    static constexpr int kAnalysisPermits = 3;
    static int defaultAnalysisPermits();
    static constexpr int kLabelLimit = 12;
    static constexpr float kLabelMinConfidence = 0.2f;
    static constexpr int kResumeLimit = 25;
    // How long analyses stay quiet before the text recogniser frees its engines.
    static constexpr qint64 kOcrReleaseAfterIdleMs = 10'000;
    static constexpr int kResumeIdleObservations = 5;
    static constexpr int kResumeMaxWakeUps = 300;
    // Passes of the vector backfill for clips that were in analysis, and the pause before each.
    static constexpr int kBackfillActiveLooks = 30;
    static constexpr qint64 kBackfillActiveLookMs = 2000;
    // Longest tag and title a tagger may write (recognised text can steer a
    // model's reply).
    static constexpr int kMaxTagLength = 48;
    static constexpr int kMaxTitleLength = 120;

    explicit ClipAnalyzer(Services services, QObject* parent = nullptr);
    ~ClipAnalyzer() override;
    // Quitting begins: long jobs (the label vectors, the backfill's encodes)
    // stop at their next unit of work and work not begun is dropped, while
    // the rest of the application goes; the destructor waits for the rest.
    void stop();

    // While held (a motion on screen that must not miss a frame), workers
    // pause before their next step, and what comes back from them waits
    // (results are written on the GUI thread, and permits for the next
    // analyses come back the same way); when the hold ends all goes on in
    // order, one step on the GUI thread per turn of its event loop. A hold
    // longer than kLongestHoldMs ends by itself.
    void holdResults(bool held);
    bool resultsHeld() const { return m_resultsHeld; }
    static constexpr qint64 kLongestHoldMs = 2000;

    TaggingControl& taggingControl() { return *m_control; }
    TagVocabulary& tagVocabulary() { return m_vocabulary; }
    IngestThrottle& throttle() { return m_throttle; }
    MemoryPressureSource* memoryPressure() const { return m_services.memoryPressure; }

    // The ingest hook: a clip was just saved. Images, videos, links and
    // documents are analysed from their image file; notes take the note path.
    void analyzeNewClip(const os::ObjectID& clipID);
    // The pipeline for one clip and its image file. onAnalyzed runs on the
    // GUI thread once results were written, on no other way out.
    void analyzeClip(const os::ObjectID& clipID, const QString& imagePath, std::function<void()> onAnalyzed = {});
    // Analyse a clip again (clip detail, regenerate all, sync). The tags the
    // analysis gave it, its summary and AI title are replaced when the new run
    // writes results (the tags a person gave stay); a run that ends without
    // results keeps them.
    void reanalyzeClip(const os::ObjectID& clipID, std::function<void()> onAnalyzed = {});
    // A summary and tags for a note from the system model or its own nouns.
    void analyzeNote(const os::ObjectID& noteID, bool force);
    // At launch: once ingest has been idle for five one-second looks, start
    // the oldest `limit` clips that have no `taggedBy` yet.
    void resumeUnfinishedAnalysis(int limit = kResumeLimit, std::function<void()> onAnalyzed = {});

    // Clips with a file name and no `taggedBy`, oldest first, at most limit.
    static QList<store::Clip*> fetchUntaggedClips(os::Context& context, int limit);

    // Once the CLIP encoders are ready: every clip with an image file and no
    // CLIP vector, oldest first, gets its vector and feature print, and a
    // clip tagged without a language model the tags its image labels add,
    // through the same progress, hold and permits as an analysis; at most
    // one clip per permit is taken out of the queue at a time. Each clip is
    // tried once per run of Kovi; clips in analysis are left to it and
    // looked at again after the pass. A call during a pass runs another pass
    // after it. onFinished runs on the GUI thread when no pass is left.
    void embedMissingVectors(std::function<void()> onFinished = {});
    // Clips with a file name and no CLIP vector, oldest first.
    static QList<os::ObjectID> fetchClipsWithoutVector(os::Context& context);

    // Once the CLIP encoders are ready: makes the label text vectors on a
    // background job of their own (read from their cache file, or encoded in
    // batches), which quitting stops between batches. Analyses and vector
    // backfills that have an image vector before then do their other steps
    // and take their labels when the job ends. Does nothing while the job
    // runs or once the vectors are ready.
    void prepareLabels();
    bool labelsReady() const;

    // The state of one analysis in flight (AnalysisRun.h).
    struct Run;

Q_SIGNALS:
    // A resume batch was started (the number of clips) or abandoned (0).
    void resumeFinished(int started);
    // The vector backfill has dealt with done of the total clips it found
    // so far; (0, 0) once it has ended.
    void backfillProgress(int done, int total);

private:
    using RunPtr = std::shared_ptr<Run>;

    void start(const os::ObjectID& clipID, const QString& imagePath, std::function<void()> onAnalyzed, bool replaceResults);
    void afterPermit(const RunPtr& run);
    void readImage(Run& run);
    void saveRecognizedText(const Run& run);
    void measured(const RunPtr& run);
    void afterMeasures(const RunPtr& run);
    void beginTagging(const RunPtr& run);
    void tagOnWorker(const RunPtr& run);
    QStringList fallbackTags(const QList<Label>& labels, const QString& text, const DFStats& stats) const;
    void writeResults(const RunPtr& run);
    bool applyResults(Run& run);
    void uploadOriginals(store::Clip& clip);
    void leave(const RunPtr& run, bool releasePermit);

    void ensureOriginalThenAnalyze(const os::ObjectID& clipID, std::function<void()> onAnalyzed, const QString& reason,
                                   bool replaceResults);
    void waitForIdleThenResume(QList<os::ObjectID> ids, std::function<void()> onAnalyzed, int idleCount, int wakeUps);
    void finishNote(const os::ObjectID& noteID, bool force, const QStringList& keywords,
                    std::optional<ClipInsights> insights);

    struct Backfill;
    void startBackfillPass();
    void feedBackfill();
    bool startEmbedding(const os::ObjectID& id);
    void embedOnWorker(Run& run);
    void addLabelTags(Run& run) const;
    void applyEmbedding(Run& run);
    void embeddingEnded(const RunPtr& run, bool releasePermit);
    void backfillPassEnded();

    void labelJobEnded();
    // Runs then on the GUI thread once the label vectors are ready or the
    // job that makes them ended without them; starts the job.
    void whenLabelsReady(std::function<void()> then);
    // The labels of a pass whose image vector came before the label vectors.
    void takePendingLabels(VisionPass& pass) const;

    DFStats countLibraryStatistics();
    bool clipStillExists(const os::ObjectID& id);
    void onProgressChanged();
    void releaseOcrWhenQuiet();
    void cancelTaggingRuns();
    // Runs work on the pool, then done on the GUI thread (dropped when the
    // analyzer is gone by then).
    void onWorker(std::function<void()> work, std::function<void()> done);
    void onGuiThread(std::function<void()> fn);
    void runHeldStep();
    // On a worker: returns once no hold is on, the analyzer stops or
    // kLongestHoldMs went by.
    void pauseWhileHeld();
    os::Context& context() const;

    Services m_services;
    const TextAnalysis* m_text = nullptr;
    std::unique_ptr<LabelClassifier> m_labels;
    std::unique_ptr<ImageAnalysis> m_imageAnalysis;
    TaggingControl* m_control;
    IngestThrottle m_throttle;
    TagVocabulary m_vocabulary;
    LibraryStatistics m_statistics;
    bool m_wasActive = false;
    quint64 m_quietPeriods = 0; // times analyses went quiet; the newest one's timer frees the recogniser
    std::vector<RunPtr> m_tagging; // runs whose taggers are working (GUI thread)
    std::unique_ptr<Backfill> m_backfill; // GUI thread
    bool m_labelJobRunning = false;                     // GUI thread
    std::vector<std::function<void()>> m_labelWaiters;  // GUI thread
    bool m_resultsHeld = false;                         // GUI thread
    quint64 m_holds = 0;                                // GUI thread: holds begun, for their time limit
    std::deque<std::function<void()>> m_heldSteps;      // GUI thread
    std::mutex m_workerHoldMutex;
    std::condition_variable m_workerHoldEnded;
    bool m_workersHeld = false; // guarded by m_workerHoldMutex
    QTimer m_heldStepTimer; // a timer, not a queued call: one step per turn, after the frame's events
    // Raised when the analyzer goes: long jobs stop between their units of work.
    std::atomic<bool> m_stopping{false};
    QThreadPool m_pool;
    QThreadPool m_labelJob; // apart from the pool, so that analyses never wait behind it
};

} // namespace kovi::analysis
