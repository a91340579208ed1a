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

// Whether a picture can take the card's short path: an upright 8-bit RGB or
// grey photograph or screenshot without a colour profile or transparency,
// reduced by less than half.
bool takesShortPath(const ImageHeader& header, int size)
{
    const int longSide = std::max(header.width, header.height);
    const bool knownLoader = header.loader.contains(QLatin1String("jpeg"), Qt::CaseInsensitive)
        || header.loader.contains(QLatin1String("heif"), Qt::CaseInsensitive)
        || header.loader.contains(QLatin1String("png"), Qt::CaseInsensitive)
        || header.loader.contains(QLatin1String("webp"), Qt::CaseInsensitive);
    return knownLoader && longSide > size && longSide < 2 * size && header.orientation == 1 && !header.hasColorProfile;
}

// The card's pixels. Most imports are pictures a little over the card size:
// no loader can shrink those while decoding, and reducing them with a
// triangle filter looks the same at card size as the Lanczos filter of the
// general path, at about half its cost (libvips runs here without its
// vector code). Everything else (orientation, colour profiles, alpha, other
// pixel formats, larger reductions) takes the general path.
std::optional<vips::VImage> cardPixels(const QString& imagePath, int size, const ImageHeader& header)
{
    if (takesShortPath(header, size)) {
        try {
            vips::VImage in = vips::VImage::new_from_file(imagePath.toUtf8().constData(),
                                                          vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
            const bool plain = in.format() == VIPS_FORMAT_UCHAR && !in.has_alpha()
                && ((in.bands() == 3 && in.interpretation() == VIPS_INTERPRETATION_sRGB)
                    || (in.bands() == 1 && in.interpretation() == VIPS_INTERPRETATION_B_W));
            if (plain) {
                const double scale = double(size) / std::max(in.width(), in.height());
                return in.resize(scale, vips::VImage::option()->set("kernel", VIPS_KERNEL_LINEAR)).copy_memory();
            }
        } catch (const vips::VError&) {
            vips_error_clear(); // the general path decides
        }
    }
    return thumbnail(imagePath, size, header);
}

} // namespace

std::optional<CardImages> makeCardImages(const QString& imagePath)
{
    const auto header = readHeader(imagePath);
    if (!header)
        return std::nullopt;
    const int size = thumbnailPixelSizeForImage(header->width, header->height);
    const auto image = cardPixels(imagePath, size, *header);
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
