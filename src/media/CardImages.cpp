#include "CardImages.h"

#include "ImageEncoders.h"
#include "ImageSizing.h"
#include "Vips.h"

#include <vips/vips8>

namespace kovi::media {

namespace {

constexpr int kStoredPNGCompression = 1;

// Both images from one decoded picture whose long side is already at most
// the card size. The colour conversion is computed once, not per encoder.
std::optional<CardImages> encodeCardImages(const vips::VImage& decoded)
{
    try {
        const vips::VImage srgb = toSRGB8(decoded).copy_memory();
        const bool alpha = hasTransparentPixels(srgb);
        const auto card = alpha ? encodePNG(srgb, kCardPNGCompression) : encodeJPEG(srgb, kThumbnailQuality);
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

} // namespace

std::optional<CardImages> makeCardImages(const QString& imagePath)
{
    const auto header = readHeader(imagePath);
    if (!header)
        return std::nullopt;
    const int size = thumbnailPixelSizeForImage(header->width, header->height);
    const auto image = thumbnail(imagePath, size, header);
    if (!image)
        return std::nullopt;
    return encodeCardImages(*image);
}

std::optional<CardImages> makeCardImages(const QImage& image)
{
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return std::nullopt;
    const int size = thumbnailPixelSizeForImage(image.width(), image.height());
    try {
        vips::VImage pixels = fromQImage(image);
        if (pixels.width() > size || pixels.height() > size)
            pixels = pixels.thumbnail_image(size, vips::VImage::option()->set("height", size)->set("size", VIPS_SIZE_DOWN));
        return encodeCardImages(pixels);
    } catch (const vips::VError&) {
        vips_error_clear();
        return std::nullopt;
    }
}

std::optional<QByteArray> encodeStoredPNG(const QImage& image)
{
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return std::nullopt;
    try {
        return encodePNG(fromQImage(image), kStoredPNGCompression);
    } catch (const vips::VError&) {
        vips_error_clear();
        return std::nullopt;
    }
}

} // namespace kovi::media
