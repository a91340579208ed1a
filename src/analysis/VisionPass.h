#pragma once
// One look at a clip's image before any language model runs: its recognised
// text, its classification labels and its feature print. The feature print
// and the labels both come from the image's CLIP vector, which is computed
// once and also becomes the clip's CLIP embedding. Blocking; worker threads.
#include "OcrEngine.h"
#include "TagSuggestions.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace kovi::analysis {

class ClipModel;
class LabelClassifier;

struct VisionPass {
    // Recognised lines joined by single spaces; absent when recognition could
    // not run, empty when it found nothing.
    std::optional<QString> ocrText;
    // The same lines one by one: the taggers tell code and log lines from
    // prose line by line.
    QStringList ocrLines;
    // Of them, line by line, the words sure enough to lend tags.
    QStringList ocrTagLines;
    QList<Label> labels;
    // The image has a vector but the label vectors were not ready yet: the
    // labels are still to be read from it.
    bool labelsPending = false;
    // The image vector in its stored text form; absent without a vector.
    std::optional<QString> featurePrintBase64;
    std::optional<std::vector<float>> imageVector;
};

// Both halves of the pass read one image decoded by the caller: text
// recognition a grey copy, the CLIP vector (and the labels from it) a colour
// copy whose short side is at least kClipShortSide.
class ImageAnalysis {
public:
    // Images are read for text recognition at most this many pixels.
    static constexpr double kOcrMaxPixels = 2'500'000.0;
    // The shortest side the CLIP encoder's input is made from.
    static constexpr int kClipShortSide = 256;

    // Any service may be null: its part of the pass is then empty.
    ImageAnalysis(OcrEngine* ocr, ClipModel* clip, LabelClassifier* labels);

    bool recognizesText() const { return m_ocr != nullptr; }
    bool embeds() const;

    // The recognised lines of an upright image of at most kOcrMaxPixels,
    // joined by single spaces; absent without a recogniser, for a null
    // image or when recognition could not run.
    std::optional<QString> recognizeText(const QImage& image) const;
    // The same, line by line.
    std::optional<QStringList> recognizeLines(const QImage& image) const;
    // The lines with the words of them that may lend tags.
    std::optional<OcrReading> read(const QImage& image) const;
    // Fills the image vector, its stored form and the labels of the pass
    // from an upright sRGB image; leaves them absent without CLIP or for a
    // null image. Never waits for the label vectors: without them the
    // labels are marked pending.
    void embed(const QImage& image, int labelLimit, float minConfidence, VisionPass& pass) const;

private:
    OcrEngine* m_ocr;
    ClipModel* m_clip;
    LabelClassifier* m_labels;
};

} // namespace kovi::analysis
