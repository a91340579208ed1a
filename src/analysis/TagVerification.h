#pragma once
// Checks a language model's tags against the image: each tag is embedded as
// "a photo of <tag>" with the CLIP text encoder and compared with the image
// vector; tags clearly below the best one are dropped unless the labels or
// the recognised text confirm them. Runs on a worker thread.
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace kovi::analysis {

class ClipModel;

// The tags (given spelling) that verification keeps whatever their score.
QSet<QString> protectedTags(const QStringList& tags, const QStringList& labelNames, const QString& recognizedText);

// min(0.18, max(0.10, 0.6 × best)).
float verificationThreshold(float best);

// Dot product in index order; 0 when a vector is empty or the lengths differ.
float embeddingSimilarity(const std::vector<float>& a, const std::vector<float>& b);

using TextEncoder = std::function<std::optional<std::vector<float>>(const QString&)>;

// The tags to keep, in their order and spelling.
QStringList verifyTags(const QStringList& tags, const std::optional<std::vector<float>>& imageVector,
                       const QStringList& labelNames, const QString& recognizedText, const TextEncoder& encodeText);

} // namespace kovi::analysis
