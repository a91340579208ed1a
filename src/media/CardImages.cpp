#include "CardImages.h"

#include "ImageEncoders.h"
#include "ImageSizing.h"
#include "Vips.h"

#include <vips/vips8>

namespace kovi::media {

std::optional<CardImages> makeCardImages(const QString& imagePath)
{
    const auto header = readHeader(imagePath);
    if (!header)
        return std::nullopt;
    const int size = thumbnailPixelSizeForImage(header->width, header->height);
    const auto image = thumbnail(imagePath, size, header);
    if (!image)
        return std::nullopt;
    try {
        const vips::VImage srgb = toSRGB8(*image);
        const bool alpha = hasTransparentPixels(srgb);
        const auto card = alpha ? encodePNG(srgb) : encodeJPEG(srgb, kThumbnailQuality);
        const vips::VImage small = srgb.thumbnail_image(kPreviewPixelSize);
        const auto preview = alpha ? encodePNG(small) : encodeJPEG(small, kPreviewQuality);
        if (!card || !preview)
            return std::nullopt;
        return CardImages{*card, *preview};
    } catch (const vips::VError&) {
        vips_error_clear();
        return std::nullopt;
    }
}

} // namespace kovi::media
