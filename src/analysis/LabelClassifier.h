#pragma once
// Classification labels by CLIP zero-shot: the image vector is compared with
// the text vector of "a photo of <label>" for every label of our list (the
// resource labels.txt). The label text vectors are made once per model by
// prepare(), a background job, and kept in a cache file named after the
// model file's digest; until they are ready classify() answers nothing at
// once instead of waiting for them.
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
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace kovi::analysis {

class ClipModel;

class LabelClassifier {
public:
    static constexpr float kCenter = 0.25f;
    static constexpr float kSteepness = 40.0f;
    // Prompts per call of the encoders' batch path.
    static constexpr int kBatchSize = 32;

    // cacheFolder and modelFile may be empty: the vectors are then kept in
    // memory only. The model file is hashed (SHA-256) by prepare().
    LabelClassifier(ClipModel* model, QString cacheFolder, QString modelFile);

    static float confidenceForSimilarity(float similarity);
    // The label identifiers of the resource list, in file order.
    static const QStringList& labelNames();

    // At most `limit` labels with confidence ≥ minConfidence, most confident
    // first (equal confidences in list order); empty when the vector does
    // not match the model's dimension. Nothing while the label vectors are
    // not ready: it never waits for them.
    std::optional<QList<Label>> classify(const std::vector<float>& imageVector, int limit, float minConfidence) const;
    bool isReady() const;

    // Makes the label vectors ready: read from the cache file, or else the
    // prompts encoded kBatchSize at a time through the encoders' batch path
    // and the cache written. Blocking: run it on a worker. It gives up once
    // *stop is raised: while it hashes the model file for the cache's name,
    // or within the batch under way (no further prompt begins). classify() takes no lock this holds
    // while it encodes; the vectors are handed over when all are made.
    // True when they are ready.
    bool prepare(const std::atomic<bool>* stop = nullptr);

    // The path of the cache file for the model file's digest (empty: none).
    QString cacheFilePath();

private:
    struct Vectors {
        int dimension = 0;
        std::vector<float> rows; // labelNames().size() × dimension, row-major
    };
    using VectorsPtr = std::shared_ptr<const Vectors>;

    QString cacheFilePathLocked(const std::atomic<bool>* stop = nullptr);
    VectorsPtr loadCache(const std::atomic<bool>* stop);
    void writeCache(const Vectors& vectors);
    VectorsPtr vectors() const;

    ClipModel* m_model;
    QString m_cacheFolder;
    QString m_modelFile;
    QMutex m_prepareMutex; // one prepare() at a time; guards m_digest
    std::optional<QString> m_digest;
    mutable QMutex m_vectorsMutex; // held only to read or set the pointer
    VectorsPtr m_vectors;
};

} // namespace kovi::analysis
