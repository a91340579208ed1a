#pragma once
// The state of one clip's analysis as it moves between the GUI thread and
// the workers. Each stage is written by one thread and read by the next
// only after the hand-over, so it needs no lock.
#include "ClipAnalyzer.h"
#include "VisionPass.h"
#include "media/DominantColors.h"

#include <atomic>

namespace kovi::analysis {

struct ClipAnalyzer::Run {
    enum class Tagger { visionLanguage, systemModel, systemModelWithImage, fallback };

    os::ObjectID id;
    QString imagePath;
    std::function<void()> onAnalyzed;
    bool replaceResults = false;
    int token = 0;
    bool holdsPermit = false;
    // Raised on the GUI thread when the cancel token moves on while the
    // taggers work; they give up, and the clip is left without results.
    std::atomic<bool> cancelled{false};
    bool skipped = false; // a tagger was cancelled before it answered
    // A vector backfill: the statistics its label tags are weighed with;
    // null: the clip's tags are left alone.
    std::shared_ptr<const DFStats> labelTagStats;

    // Read from the clip before measuring.
    QString title;
    bool needsCardThumbnail = false;
    bool needsPreview = false;
    // A link's card that Kovi drew itself: its lettering, colours and look
    // are Kovi's, so it lends no text, colours, palette or labels.
    bool drawnCard = false;
    QStringList vocabulary;

    // Measured on workers (two at once; pendingMeasures counts those still out).
    int pendingMeasures = 0;
    VisionPass pass;
    std::optional<QByteArray> preview;
    media::DominantColors::Analysis colors;

    // The tagger's result.
    Tagger tagger = Tagger::fallback;
    std::optional<ClipInsights> insights;
    QStringList tags; // verified model tags, or the fallback tags
    std::optional<QByteArray> thumbnail;

    TaggingEvidence evidence() const
    {
        return {imagePath, title, pass.ocrText.value_or(QString()), labelNames(), vocabulary};
    }
    QStringList labelNames() const
    {
        QStringList names;
        for (const auto& label : pass.labels)
            names.append(label.first);
        return names;
    }
};

// The vector backfill's queue and its passes (GUI thread).
struct ClipAnalyzer::Backfill {
    bool running = false;
    bool again = false;          // asked for while a pass ran
    bool sawActive = false;      // a queued clip was in analysis: look again after the pass
    int activeLooks = 0;         // passes made only for such clips
    QList<os::ObjectID> queue;   // oldest first
    int inFlight = 0;
    int total = 0;               // clips queued by the passes of this run of the backfill
    int token = 0;               // the cancel token the pass began with
    QSet<os::ObjectID> tried;    // each clip once per run of Kovi
    std::shared_ptr<const DFStats> stats;
    std::vector<std::function<void()>> waiters;
};

} // namespace kovi::analysis
