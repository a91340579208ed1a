#include "CardImages.h"

#include "DecodeAdmission.h"
#include "ImageEncoders.h"
#include "ImageSizing.h"
#include "Vips.h"

#include <vips/vips8>

#include <cmath>

namespace kovi::media {

namespace {

constexpr int kStoredPNGCompression = 1;

// The preview's pixels. An opaque card is averaged down by whole factors
// to less than twice the preview's size, and the rest is reduced with a
// triangle filter: at this size it looks the same as the general path's
// Lanczos filter, which here (no vector code) cost more than decoding and
// encoding the card together. Small and transparent pictures take the general path,
// which premultiplies alpha so that edges do not darken.
vips::VImage previewPixels(const vips::VImage& card)
{
    const int width = card.width();
    const int height = card.height();
    const int longSide = std::max(width, height);
    if (card.has_alpha() || longSide <= 4 * kPreviewPixelSize)
        return card.thumbnail_image(kPreviewPixelSize);
    // Per axis, so that a long strip keeps at least one pixel across.
    const double scale = double(kPreviewPixelSize) / longSide;
    const int targetWidth = std::max(1, int(std::lround(width * scale)));
    const int targetHeight = std::max(1, int(std::lround(height * scale)));
    const vips::VImage averaged = card.shrink(width / targetWidth, height / targetHeight);
    return averaged.resize(double(targetWidth) / averaged.width(),
                           vips::VImage::option()
                               ->set("vscale", double(targetHeight) / averaged.height())
                               ->set("kernel", VIPS_KERNEL_LINEAR));
}

// Both images from one decoded picture whose long side is already at most
// the card size. The colour conversion is computed once, not per encoder.
std::optional<CardImages> encodeCardImages(const vips::VImage& decoded)
{
    try {
        vips::VImage srgb = toSRGB8(decoded).copy_memory();
        const bool alpha = hasTransparentPixels(srgb);
        // An alpha band that hides nothing (an opaque GIF frame) says nothing;
        // without it the preview takes the opaque path.
        if (!alpha && srgb.has_alpha())
            srgb = srgb.extract_band(0, vips::VImage::option()->set("n", srgb.bands() - 1));
        const auto card = alpha ? encodePNG(srgb, kCardPNGCompression) : encodeJPEG(srgb, kThumbnailQuality);
        const vips::VImage small = previewPixels(srgb);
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

std::optional<CardImages> makeCardImages(const QString& imagePath, DecodeAdmission* admission)
{
    const auto header = readHeader(imagePath);
    if (!header)
        return std::nullopt;
    const int size = thumbnailPixelSizeForImage(header->width, header->height);
    std::optional<vips::VImage> image;
    {
        DecodeAdmission::Ticket admitted;
        if (admission)
            admitted = admission->admit(decodeCost(*header, size));
        image = cardPixels(imagePath, size, *header);
    }
    if (!image)
        return std::nullopt;
    return encodeCardImages(*image);
}

std::optional<CardImages> makeCardImages(const QImage& image)
{
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return std::nullopt;
    const int size = thumbnailPixelSizeForImage(image.width(), image.height());
    const int longSide = std::max(image.width(), image.height());
    try {
        if (longSide <= size)
            return encodeCardImages(fromQImage(image));
        // A rendered page or drawing is reduced by Qt's area-averaging scaler
        // before it is handed over: it works on premultiplied pixels, as the
        // general path does, at a third of the cost of libvips' scalar
        // filters, and only the card's pixels are then copied. The size is
        // the one the general path gives the written file.
        const double scale = double(size) / longSide;
        const QSize card(std::max(1, int(std::lround(image.width() * scale))),
                         std::max(1, int(std::lround(image.height() * scale))));
        return encodeCardImages(fromQImage(image.scaled(card, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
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
