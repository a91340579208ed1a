#pragma once
// One look at a clip's image before any language model runs: its recognised
// text, its classification labels and its feature print. The feature print
// and the labels both come from the image's CLIP vector, which is computed
// once and also becomes the clip's CLIP embedding. Blocking; worker threads.
#include "TagSuggestions.h"

#include <QImage>
#include <QString>
#include <optional>
#include <vector>

namespace kovi::analysis {

class ClipModel;
class LabelClassifier;
class OcrEngine;

struct VisionPass {
    // Recognised lines joined by single spaces; absent when recognition could
    // not run, empty when it found nothing.
    std::optional<QString> ocrText;
    QList<Label> labels;
    // The image vector in its stored text form; absent without a vector.
    std::optional<QString> featurePrintBase64;
    std::optional<std::vector<float>> imageVector;
};

// The two halves of the pass run on separate workers: text recognition on an
// image decoded by the caller, and the CLIP vector with the labels from the
// file (the encoder decodes at its own input size).
class ImageAnalysis {
public:
    // Images are read for text recognition at most this many pixels.
    static constexpr double kOcrMaxPixels = 2'500'000.0;

    // Any service may be null: its part of the pass is then empty.
    ImageAnalysis(OcrEngine* ocr, ClipModel* clip, LabelClassifier* labels);

    bool recognizesText() const { return m_ocr != nullptr; }
    bool embeds() const;

    // The recognised lines of an upright image of at most kOcrMaxPixels,
    // joined by single spaces; absent without a recogniser, for a null
    // image or when recognition could not run.
    std::optional<QString> recognizeText(const QImage& image) const;
    // Fills the image vector, its stored form and the labels of the pass;
    // leaves them absent without CLIP.
    void embed(const QString& imagePath, int labelLimit, float minConfidence, VisionPass& pass) const;

private:
    OcrEngine* m_ocr;
    ClipModel* m_clip;
    LabelClassifier* m_labels;
};

} // namespace kovi::analysis
