/*
 * Drops the tags whose text embedding lies too far from the image's. The order of steps matters:
 * the confirmed tags are set apart first, then the tags are scored, and only when the best score
 * is known can the threshold be derived and applied. Doubt favours the tag: without an image
 * vector, an encoder or any score the list comes back unchanged.
 */
#include "TagVerification.h"

#include "platform/Log.h"

#include <QHash>
#include <algorithm>

namespace kovi::analysis {

QSet<QString> protectedTags(const QStringList& tags, const QStringList& labelNames, const QString& recognizedText)
{
    QStringList labelKeys;
    for (const QString& name : labelNames)
        labelKeys.append(name.toLower().replace(QLatin1Char('_'), QLatin1Char(' ')));
    const QString textKey = recognizedText.toLower();

    QSet<QString> out;
    for (const QString& tag : tags) {
        const QString t = tag.toLower();
        // Containment counts both ways, so the label "guide_dog" protects the tag "dog" and the
        // label "dog" protects the tag "guide dog".
        const bool byLabel = std::any_of(labelKeys.begin(), labelKeys.end(), [&](const QString& key) {
            return key == t || key.contains(t) || t.contains(key);
        });
        if (byLabel || (!textKey.isEmpty() && textKey.contains(t)))
            out.insert(tag);
    }
    return out;
}

float verificationThreshold(float best)
{
    // The bar follows the best score within fixed limits: best 0.25 gives 0.15, best 0.12 gives
    // 0.072 raised to 0.10, best 0.35 gives 0.21 lowered to 0.18.
    return std::min(0.18f, std::max(0.10f, 0.6f * best));
}

float embeddingSimilarity(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.empty() || a.size() != b.size())
        return 0;
    float sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += a[i] * b[i];
    // This equals the cosine only for vectors of unit length; nothing here normalises them.
    return sum;
}

QStringList verifyTags(const QStringList& tags, const std::optional<std::vector<float>>& imageVector,
                       const QStringList& labelNames, const QString& recognizedText, const TextEncoder& encodeText)
{
    if (!imageVector || tags.size() <= 1 || !encodeText)
        return tags;
    const QSet<QString> kept = protectedTags(tags, labelNames, recognizedText);

    QHash<QString, float> scores;
    for (const QString& tag : tags)
        if (const auto vector = encodeText(QStringLiteral("a photo of ") + tag))
            scores.insert(tag, embeddingSimilarity(*imageVector, *vector));
    // Also keeps max_element below from yielding an end iterator, which must not be dereferenced.
    if (scores.isEmpty())
        return tags;
    const float threshold = verificationThreshold(*std::max_element(scores.cbegin(), scores.cend()));

    QStringList out;
    QStringList dropped;
    for (const QString& tag : tags) {
        const auto score = scores.constFind(tag);
        // A tag the encoder gave no vector for has no score and stays. With the threshold at 0.15,
        // an unprotected tag at 0.12 goes and one at 0.15 stays.
        if (!kept.contains(tag) && score != scores.constEnd() && *score < threshold) {
            dropped.append(QStringLiteral("%1 (%2)").arg(tag).arg(double(*score), 0, 'f', 2));
            continue;
        }
        out.append(tag);
    }
    if (!dropped.isEmpty())
        KOVI_LOG_INFO("tagverify") << qPrintable(QStringLiteral("dropped %1/%2 tags below %3: %4")
                                                     .arg(dropped.size())
                                                     .arg(tags.size())
                                                     .arg(double(threshold), 0, 'f', 3)
                                                     .arg(log::redact(dropped.join(QStringLiteral(", ")))));
    return out;
}

} // namespace kovi::analysis
