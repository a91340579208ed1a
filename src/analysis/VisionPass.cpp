#include "VisionPass.h"

#include "EmbeddingText.h"
#include "LabelClassifier.h"
#include "OcrEngine.h"
#include "clip/ClipModel.h"
#include "media/ImageDecoding.h"
#include "media/Vips.h"

#include <cmath>

namespace kovi::analysis {

ImageAnalysis::ImageAnalysis(OcrEngine* ocr, ClipModel* clip, LabelClassifier* labels)
    : m_ocr(ocr), m_clip(clip), m_labels(labels)
{
}

QImage ImageAnalysis::loadImage(const QString& imagePath)
{
    const media::ImageInput input = imagePath;
    const auto header = media::readHeader(input);
    if (!header || header->width <= 0 || header->height <= 0)
        return {};
    const double pixels = double(header->width) * double(header->height);
    const double scale = std::min(1.0, std::sqrt(kOcrMaxPixels / pixels));
    const int longSide = std::max(1, int(std::lround(std::max(header->width, header->height) * scale)));
    return media::decodeThumbnail(input, longSide);
}

VisionPass ImageAnalysis::visionPass(const QString& imagePath, int labelLimit, float minConfidence) const
{
    VisionPass pass;
    if (m_ocr) {
        const QImage image = loadImage(imagePath);
        if (!image.isNull())
            if (const auto lines = m_ocr->recognizeLines(image))
                pass.ocrText = lines->join(QLatin1Char(' '));
    }
    if (m_clip && m_clip->isAvailable())
        pass.imageVector = m_clip->encodeImage(imagePath);
    if (pass.imageVector) {
        pass.featurePrintBase64 = vectorToBase64(*pass.imageVector);
        if (m_labels)
            pass.labels = m_labels->classify(*pass.imageVector, labelLimit, minConfidence);
    }
    return pass;
}

} // namespace kovi::analysis
