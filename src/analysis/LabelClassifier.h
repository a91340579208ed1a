#pragma once
// Classification labels by CLIP zero-shot: the image vector is compared with
// the text vector of "a photo of <label>" for every label of our list (the
// resource labels.txt). The label text vectors are computed once per model
// and kept in a cache file named after the model file's digest.
//
// Similarity to confidence, the one place this mapping lives: a label's
// confidence is the logistic function of its cosine similarity,
//     confidence = 1 / (1 + exp(-(similarity - 0.25) × 40)),
// so a similarity of 0.25 (where an image and a fitting label usually meet
// with these encoders) gives 0.5, about 0.215 gives the label floor 0.2 and
// about 0.234 gives the 0.34 at which the fallback tagger trusts a label on
// its own; unrelated labels (similarity below 0.2) stay under 0.12.
// Thread-safe.
#include "TagSuggestions.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace kovi::analysis {

class ClipModel;

class LabelClassifier {
public:
    static constexpr float kCenter = 0.25f;
    static constexpr float kSteepness = 40.0f;

    // cacheFolder and modelFile may be empty: the vectors are then kept in
    // memory only. The model file is hashed (SHA-256) on first use, on the
    // worker that classifies.
    LabelClassifier(ClipModel* model, QString cacheFolder, QString modelFile);

    static float confidenceForSimilarity(float similarity);
    // The label identifiers of the resource list, in file order.
    static const QStringList& labelNames();

    // At most `limit` labels with confidence ≥ minConfidence, most confident
    // first (equal confidences in list order). Empty when the model is
    // unavailable or the vector does not match its dimension.
    QList<Label> classify(const std::vector<float>& imageVector, int limit, float minConfidence);

    // The path of the cache file for the model file's digest (empty: none).
    QString cacheFilePath();

private:
    QString cacheFilePathLocked();
    bool ensureTextVectors();
    bool loadCache();
    void writeCache();

    ClipModel* m_model;
    QString m_cacheFolder;
    QString m_modelFile;
    std::optional<QString> m_digest;
    QMutex m_mutex;
    bool m_loaded = false;
    int m_dimension = 0;
    std::vector<float> m_textVectors; // labelNames().size() × m_dimension, row-major
};

} // namespace kovi::analysis
