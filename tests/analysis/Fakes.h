/*
 * Scripted replacements for the services the clip analyzer calls, with a helper that waits for
 * asynchronous results. A test sets public fields to choose each answer, lets the analysis run,
 * then reads the counters and the last recorded input. Inputs that several workers may record at
 * once sit behind a mutex, and most call counters are atomic. The answer fields are mostly plain
 * members, so set them before the work starts.
 */
#pragma once
// Stand-ins for the analyzer's services: progress, power, CLIP, OCR, media
// and the language taggers, each recording what it was asked.
#include "analysis/AnalysisMedia.h"
#include "analysis/AnalysisProgress.h"
#include "analysis/LanguageTaggers.h"
#include "analysis/OcrEngine.h"
#include "analysis/PowerSource.h"
#include "analysis/clip/ClipModel.h"
#include "platform/objectstore/Context.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QMutex>
#include <QThread>
#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>

namespace kovi::test {

class FakeProgress final : public analysis::AnalysisProgress {
public:
    // A missing or deleted clip is refused before any state changes. Beginning an active clip
    // again still raises begun but not the batch total: begin(a), begin(a), begin(b) gives begun 3
    // and batchTotal 2.
    bool begin(const os::ObjectID& id, os::Context& context) override
    {
        os::Object* o = context.existingObject(id);
        if (!o || o->isDeleted())
            return false;
        if (!m_active.contains(id)) {
            m_active.insert(id);
            ++m_batch;
        }
        ++begun;
        Q_EMIT changed();
        return true;
    }
    void setPhase(const os::ObjectID& id, analysis::AnalysisPhase phase) override
    {
        // The entry outlives finish(), so a test can still read the last phase of a clip that has
        // ended.
        phases[id] = phase;
        Q_EMIT changed();
    }
    void finish(const os::ObjectID& id) override
    {
        ++finished;
        m_active.remove(id);
        // Ended clips stay in the total until the last active one ends: with two begun and one
        // finished, one is active out of 2. The next finish resets the total to 0.
        if (m_active.isEmpty())
            m_batch = 0;
        Q_EMIT changed();
    }
    QSet<os::ObjectID> activeIDs() const override { return m_active; }
    int batchTotal() const override { return m_batch; }

    // Test set-up: a batch of `total` with `active` clips still in it.
    void setCounts(const QSet<os::ObjectID>& active, int total)
    {
        // Written directly, without begin(): begun, finished and phases keep their values, and
        // total is not checked against the size of active.
        m_active = active;
        m_batch = total;
        Q_EMIT changed();
    }

    int begun = 0;
    int finished = 0;
    QHash<os::ObjectID, analysis::AnalysisPhase> phases;

private:
    // No lock guards these members, so calls must not overlap on different threads.
    QSet<os::ObjectID> m_active;
    int m_batch = 0;
};

class FakePower final : public analysis::PowerSource {
public:
    bool isOnBattery() const override { return onBattery; }
    bool onBattery = false;
};

// A CLIP model of dimension 4 whose vectors are fixed by the test: image
// vectors by file name, text vectors by text (unknown text: nothing).
class FakeClip final : public analysis::ClipModel {
public:
    bool isAvailable() const override { return available; }
    int dimension() const override { return 4; }
    std::optional<std::vector<float>> encodeImage(const QString&) override
    {
        // Counted even when the model is unavailable. The path plays no part in the answer: each
        // file gets the same image vector.
        ++pathCalls;
        if (!available)
            return std::nullopt;
        return image;
    }
    std::optional<std::vector<float>> encodeDecodedImage(const QImage& decoded) override
    {
        ++decodedCalls;
        {
            // The lock covers only the size, which is recorded before the checks below, so a
            // refused or null picture still leaves its size behind.
            QMutexLocker lock(&mutex);
            lastDecodedSize = decoded.size();
        }
        if (!available || decoded.isNull())
            return std::nullopt;
        return image;
    }
    std::vector<std::optional<std::vector<float>>> encodeImages(const QStringList& paths) override
    {
        std::vector<std::optional<std::vector<float>>> out;
        // Goes through encodeImage, so pathCalls grows by one per path and the results keep the
        // order of the paths.
        for (const QString& p : paths)
            out.push_back(encodeImage(p));
        return out;
    }
    std::optional<std::vector<float>> encodeText(const QString& text) override
    {
        ++textCalls;
        // Held during the lookup, so a test that changes texts while a worker is encoding must
        // take the same mutex.
        QMutexLocker lock(&mutex);
        if (!available)
            return std::nullopt;
        if (texts.contains(text))
            return texts.value(text);
        return fallbackText;
    }
    // One call per batch of label prompts; beforeTextBatch (when set) runs
    // first, on the encoding thread.
    std::vector<std::optional<std::vector<float>>> encodeTexts(const QStringList& prompts,
                                                               const std::atomic<bool>* stop = nullptr) override
    {
        ++textBatches;
        // Runs before the mutex is taken, so the hook may lock it itself and change texts, and
        // this very batch sees the change.
        if (beforeTextBatch)
            beforeTextBatch();
        std::vector<std::optional<std::vector<float>>> out;
        QMutexLocker lock(&mutex);
        // The stop flag is read again for each prompt. Once it is set, the remaining prompts get
        // empty entries, so the result still has one entry per prompt and indexes keep matching.
        // textCalls is not touched here.
        for (const QString& text : prompts)
            out.push_back(!available || (stop && stop->load()) ? std::nullopt
                          : texts.contains(text)               ? texts.value(text)
                                                               : fallbackText);
        return out;
    }
    bool available = true;
    std::vector<float> image{1, 0, 0, 0};
    QHash<QString, std::vector<float>> texts;
    // At right angles to the default image vector: {1,0,0,0} times {0,1,0,0} sums to 0, so an
    // unknown text has no similarity to the picture. A text given {1,0,0,0} scores 1. Resetting
    // this makes unknown texts yield nothing.
    std::optional<std::vector<float>> fallbackText = std::vector<float>{0, 1, 0, 0};
    std::atomic<int> textCalls{0};
    std::atomic<int> textBatches{0};
    std::function<void()> beforeTextBatch;
    std::atomic<int> pathCalls{0};
    std::atomic<int> decodedCalls{0};
    QSize lastDecodedSize; // under mutex
    QMutex mutex;
};

class FakeOcr final : public analysis::OcrEngine {
public:
    std::optional<QStringList> recognizeLines(const QImage&) override { return lines; }
    std::optional<analysis::OcrReading> read(const QImage& image) override
    {
        // Both lists are needed for a scripted reading. With either unset, the base class makes
        // the reading.
        if (!tagLines || !lines)
            return OcrEngine::read(image);
        return analysis::OcrReading{*lines, *tagLines};
    }
    // The default is an empty list, a reading that found no lines, which differs from an unset
    // value.
    std::optional<QStringList> lines = QStringList{};
    // Of the lines, the words that may lend tags; unset: every line's.
    std::optional<QStringList> tagLines;
};

class FakeMedia final : public analysis::AnalysisMedia {
public:
    Measures measure(const QString&, const Needs& needs) override
    {
        // Called before the needs are recorded and outside the lock, so the hook may block or call
        // lastNeeds() without a deadlock. It then sees the previous request.
        if (onMeasure)
            onMeasure();
        {
            const std::lock_guard lock(m_needsMutex);
            m_lastNeeds = needs;
        }
        Measures m;
        // An unreadable file loses only its text and CLIP images; preview, thumbnail and colours
        // are still returned.
        if (needs.textPixels > 0 && readable) {
            m.textImage = QImage(8, 8, QImage::Format_Grayscale8);
            m.textImage.fill(Qt::white);
        }
        if (needs.clipShortSide > 0 && readable) {
            // A 4:3 landscape picture whose height is the requested short side. The product is
            // taken before the division: 300 gives 400 by 300, and 100 gives 133 by 100.
            m.clipImage = QImage(needs.clipShortSide * 4 / 3, needs.clipShortSide, QImage::Format_RGB888);
            m.clipImage.fill(Qt::gray);
        }
        if (needs.preview)
            m.preview = preview;
        if (needs.thumbnail)
            m.thumbnail = thumbnail;
        // Returned whatever the needs ask for.
        m.colors = colorResult;
        return m;
    }
    bool readable = true;
    std::function<void()> onMeasure; // runs first, on the worker
    std::optional<QByteArray> preview = QByteArray("preview");
    std::optional<QByteArray> thumbnail = QByteArray("thumbnail");
    media::DominantColors::Analysis colorResult{{QStringLiteral("blue")}, {QStringLiteral("#112233"), QStringLiteral("#445566")}};

    // What the last measure was asked for (analyses measure on several
    // workers at once).
    Needs lastNeeds() const
    {
        const std::lock_guard lock(m_needsMutex);
        return m_lastNeeds;
    }

private:
    mutable std::mutex m_needsMutex;
    Needs m_lastNeeds;
};

class FakeTaggers final : public analysis::LanguageTaggers {
public:
    std::optional<QString> installedModelID() const override { return installedID; }
    std::optional<analysis::ClipInsights> visionLanguageInsights(const analysis::TaggingEvidence& e,
                                                                 const std::function<void()>& loaded,
                                                                 const std::atomic<bool>* cancelled) override
    {
        // Recorded before any branch, so a call that is held or gives no answer still shows what
        // it was asked.
        recordEvidence(e);
        if (holdVlmUntilCancelled) {
            // A long generation: it ends only when the run is cancelled (or after 10 s).
            vlmWorking = true;
            const QDeadlineTimer deadline(10'000);
            // The flag is read without a null check, so holding requires a caller that passes one.
            // vlmWorking is true during this loop, which lets a test cancel only once the
            // generation is under way.
            while (!cancelled->load() && !deadline.hasExpired())
                QThread::yieldCurrentThread();
            vlmWorking = false;
            return std::nullopt;
        }
        if (!vlm)
            return std::nullopt;
        // Reached only when an answer will follow, and before the model can be removed below. The
        // callback must not be empty.
        loaded();
        // The model disappears between question and answer: the caller still gets the insights,
        // but installedModelID() is now empty.
        if (removeModelWhileAnswering)
            installedID.reset();
        return vlm;
    }
    std::optional<analysis::SystemModelAnswer> systemModelInsights(const analysis::TaggingEvidence& e,
                                                                   const std::atomic<bool>*) override
    {
        ++systemCalls;
        recordEvidence(e);
        return system;
    }
    std::optional<analysis::ClipInsights> noteInsights(const QString&) override { return note; }

    std::optional<QString> installedID;
    std::optional<analysis::ClipInsights> vlm;
    std::optional<analysis::SystemModelAnswer> system;
    std::optional<analysis::ClipInsights> note;
    bool removeModelWhileAnswering = false;
    bool holdVlmUntilCancelled = false;
    std::atomic<bool> vlmWorking{false};
    std::atomic<int> systemCalls{0};

    // What the last tagging request was given (analyses tag on several
    // workers at once).
    analysis::TaggingEvidence lastEvidence() const
    {
        const std::lock_guard lock(m_evidenceMutex);
        return m_lastEvidence;
    }

private:
    void recordEvidence(const analysis::TaggingEvidence& e)
    {
        const std::lock_guard lock(m_evidenceMutex);
        m_lastEvidence = e;
    }

    mutable std::mutex m_evidenceMutex;
    analysis::TaggingEvidence m_lastEvidence;
};

// Lets queued calls and worker results arrive until done() holds (at most 30 s).
template <typename Pred>
bool waitUntil(Pred done)
{
    // done() is tested before the deadline, so a condition met by the last round of events still
    // counts as success. It runs once per round and should be cheap.
    QDeadlineTimer deadline(30000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

} // namespace kovi::test
