#include "AnalysisMedia.h"

#include "media/ImageEncoders.h"

namespace kovi::analysis {

std::optional<QByteArray> MediaStoreAnalysisMedia::previewData(const QString& imagePath)
{
    return media::makePreviewData(imagePath, media::kPreviewQuality);
}

std::optional<QByteArray> MediaStoreAnalysisMedia::thumbnailData(const QString& imagePath)
{
    return media::makeThumbnailData(imagePath, media::kThumbnailQuality);
}

media::DominantColors::Analysis MediaStoreAnalysisMedia::colors(const QString& imagePath)
{
    return media::DominantColors::analyze(imagePath);
}

} // namespace kovi::analysis
