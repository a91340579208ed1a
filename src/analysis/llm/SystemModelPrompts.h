#pragma once
// The texts sent to the system language model for a clip (with the image or
// from the evidence alone) and for a note, its session instructions, the
// JSON schema of its structured reply, and the tag clean-up every tagger
// applies to model tags.
#include "analysis/LanguageTaggers.h"
#include "analysis/TextAnalysis.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace kovi::analysis {

// Lower-cased, "_" as space, "#" removed, trimmed; empty and repeated tags
// dropped; at most ten, in input order. Each kept tag is also cut to
// kMaxTagLength characters so a runaway reply cannot reach the store.
QStringList normalizeTags(const QStringList& tags);
inline constexpr int kMaxTagLength = 64;
inline constexpr int kMaxTitleLength = 120;
inline constexpr int kMaxSummaryLength = 400;

// Caps a model-written title and summary before they reach the store.
ClipInsights boundedInsights(ClipInsights insights);

struct InsightsEvidence {
    QString title;
    QString recognizedText;
    QStringList labels;     // most confident first
    QStringList vocabulary; // spelling reference only
};

QString visionInsightsPrompt(const InsightsEvidence& evidence);
QString evidenceInsightsPrompt(const InsightsEvidence& evidence);
// The note's words are counted by the caller; this is the prompt text.
QString noteInsightsPrompt(const QString& noteText);

QString imageInstructions();
QString textOnlyInstructions();
QString noteInstructions();

// The JSON schema of a ClipInsights reply (title, summary, tags).
QJsonObject clipInsightsSchema();

} // namespace kovi::analysis
