/*
 * Runs the text and vector halves of an image's pass over services that may each be null. The text
 * calls return their result, while embed fills the caller's pass, where the labels depend on the
 * vector.
 */
#include "VisionPass.h"

#include "EmbeddingText.h"
#include "LabelClassifier.h"
#include "OcrEngine.h"
#include "clip/ClipModel.h"

namespace kovi::analysis {

ImageAnalysis::ImageAnalysis(OcrEngine* ocr, ClipModel* clip, LabelClassifier* labels)
    : m_ocr(ocr), m_clip(clip), m_labels(labels)
{
}

bool ImageAnalysis::embeds() const
{
    return m_clip && m_clip->isAvailable();
}

std::optional<QString> ImageAnalysis::recognizeText(const QImage& image) const
{
    // An empty list still counts as a result and joins to an empty string.
    if (const auto lines = recognizeLines(image))
        return lines->join(QLatin1Char(' '));
    return std::nullopt;
}

std::optional<QStringList> ImageAnalysis::recognizeLines(const QImage& image) const
{
    if (!m_ocr || image.isNull())
        return std::nullopt;
    return m_ocr->recognizeLines(image);
}

std::optional<OcrReading> ImageAnalysis::read(const QImage& image) const
{
    if (!m_ocr || image.isNull())
        return std::nullopt;
    return m_ocr->read(image);
}

void ImageAnalysis::embed(const QImage& image, int labelLimit, float minConfidence, VisionPass& pass) const
{
    // When this step is skipped, a vector already in the pass stays and is used below.
    if (embeds() && !image.isNull())
        pass.imageVector = m_clip->encodeDecodedImage(image);
    if (!pass.imageVector)
        return;
    pass.featurePrintBase64 = vectorToBase64(*pass.imageVector);
    if (!m_labels)
        return;
    // An empty list is a finished answer; only an absent one marks the labels pending.
    if (auto labels = m_labels->classify(*pass.imageVector, labelLimit, minConfidence))
        pass.labels = std::move(*labels);
    else
        pass.labelsPending = true;
}

} // namespace kovi::analysis
