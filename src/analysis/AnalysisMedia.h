#pragma once
// What the analysis asks of the media store for one image file: the micro
// preview, the card thumbnail and the dominant colours. Blocking; called on
// worker threads. Tests use a fake.
#include "media/DominantColors.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace kovi::analysis {

class AnalysisMedia {
public:
    virtual ~AnalysisMedia() = default;
    virtual std::optional<QByteArray> previewData(const QString& imagePath) = 0;
    virtual std::optional<QByteArray> thumbnailData(const QString& imagePath) = 0;
    // At most 3 colour tags and a palette of at most 5 "#RRGGBB" colours.
    virtual media::DominantColors::Analysis colors(const QString& imagePath) = 0;
};

// The media store's encoders and colour analysis.
class MediaStoreAnalysisMedia final : public AnalysisMedia {
public:
    std::optional<QByteArray> previewData(const QString& imagePath) override;
    std::optional<QByteArray> thumbnailData(const QString& imagePath) override;
    media::DominantColors::Analysis colors(const QString& imagePath) override;
};

} // namespace kovi::analysis
