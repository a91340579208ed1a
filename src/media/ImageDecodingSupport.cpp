// The parts of image decoding that need no codec: where bytes come from,
// scaling an image already decoded, cache costs.
#include "ImageDecoding.h"

#include "media/ImageSizing.h"

#include <cmath>

namespace kovi::media {

std::optional<ImageInput> resolve(const DecodeSource& source)
{
    if (auto file = std::get_if<FileSource>(&source))
        return ImageInput(file->path);
    const auto& asset = std::get<AssetSource>(source);
    std::optional<QByteArray> bytes = asset.bytes;
    if (!bytes && asset.load)
        bytes = asset.load();
    if (!bytes || bytes->isEmpty())
        return std::nullopt;
    return ImageInput(*bytes);
}

QImage resizeToWidth(const QImage& image, int width)
{
    const int w = image.width();
    if (w <= 0 || w <= width)
        return image;
    const double f = double(width) / double(w);
    const int nw = int(std::max<long long>(1, roundHalfAway(f * w)));
    const int nh = int(std::max<long long>(1, roundHalfAway(f * image.height())));
    return image.scaled(nw, nh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

qint64 cacheCost(const QImage& image)
{
    return 4LL * std::max(1, image.width()) * std::max(1, image.height());
}

} // namespace kovi::media
