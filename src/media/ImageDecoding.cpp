/*
 * Turns a source into a bitmap in stages: resolve the input, read its header, derive a target
 * size, shrink to it and convert to QImage. The card and detail decodes hand the header they read
 * on to thumbnail(). A stage that fails ends the decode with a null image or no value. Only the
 * card decode may crop, and it then makes both of its images from one thumbnail.
 */
#include "ImageDecoding.h"

#include "media/ImageSizing.h"
#include "media/MicroPreview.h"

#include <vips/vips8>

#include <cmath>

using vips::VImage;

namespace kovi::media {

std::optional<QSizeF> pixelSize(const ImageInput& input)
{
    const auto header = readHeader(input);
    if (!header || header->width <= 0 || header->height <= 0)
        return std::nullopt;
    return QSizeF(header->width, header->height);
}

QImage decodeThumbnail(const ImageInput& input, int n)
{
    const auto image = thumbnail(input, n);
    return image ? toQImage(*image) : QImage();
}

std::optional<GridDecode> decodeGrid(const DecodeSource& source)
{
    const auto input = resolve(source);
    if (!input)
        return std::nullopt;
    const auto header = readHeader(*input);
    if (!header)
        return std::nullopt;
    // Without two positive sides there is no shape to judge, so the default size applies.
    const bool known = header->width > 0 && header->height > 0;
    const TallThumbnailSize size = known ? tallThumbnailPixelSize(header->width, header->height) : TallThumbnailSize{};
    const auto thumb = thumbnail(*input, size.maxPixelSize, header);
    if (!thumb)
        return std::nullopt;
    if (!size.cropRatio) {
        QImage card = toQImage(*thumb);
        if (card.isNull())
            return std::nullopt;
        return GridDecode{card, {}};
    }
    const int w = thumb->width(), h = thumb->height();
    if (w <= 0)
        return std::nullopt;
    // The crop height follows from the thumbnail's width, capped at its height: ratio 1.5 at width
    // 400 gives 600 rows, or 500 if the thumbnail has only 500.
    const long long c = std::min<long long>(roundHalfAway(*size.cropRatio * w), h);
    if (c < 1)
        return std::nullopt;
    QImage full = toQImage(*thumb);
    if (full.isNull())
        return std::nullopt;
    // The card is the top of the image; copy() detaches it from the full bitmap.
    QImage card = full.copy(0, 0, w, int(c));
    if (card.isNull())
        return std::nullopt;
    // Scaled from the uncut bitmap already in memory, which saves a second decode.
    return GridDecode{card, resizeToWidth(full, kUncroppedWidth)};
}

QImage decodeDetail(const DecodeSource& source)
{
    const auto input = resolve(source);
    if (!input)
        return {};
    const auto header = readHeader(*input);
    if (!header)
        return {};
    int w = kUnknownDetailSide, h = kUnknownDetailSide;
    if (header->width > 0 && header->height > 0) {
        w = header->width;
        h = header->height;
    }
    const auto image = thumbnail(*input, detailPixelSize(w, h), header);
    return image ? toQImage(*image) : QImage();
}

QImage decodeMicro(const DecodeSource& source)
{
    const auto input = resolve(source);
    return input ? softenedMicro(decodeThumbnail(*input, kMicroPixelSize)) : QImage();
}

} // namespace kovi::media
