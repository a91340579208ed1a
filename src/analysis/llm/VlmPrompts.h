#pragma once
// The texts sent to the downloaded vision-language model and the rules that
// turn its replies into results. Pure text processing.
#include "analysis/LanguageTaggers.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace kovi::analysis {

QString vlmInsightsPrompt(const QString& title, const QString& recognizedText, const QStringList& labels,
                          const QStringList& vocabulary);
QString vlmImagePromptText();
// Everything after the last "</think>"; "" for an unfinished thinking section.
QString stripThinkingSection(const QString& reply);
// The JSON object between the first "{" and the last "}", as insights; nothing
// when there is none, it does not decode, or it has neither summary nor tags.
std::optional<ClipInsights> parseRawInsights(const QString& text);
// Thinking section, code fences, white space and surrounding quotes removed.
QString cleanImagePromptReply(const QString& reply);

} // namespace kovi::analysis
