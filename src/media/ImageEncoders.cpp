/*
 * Makes encoded previews and thumbnails from image files, and recompresses PNG bytes as JPEG. The
 * file routines shrink the image first and encode only the small result. Previews and ordinary
 * thumbnails become PNG or JPEG depending on transparency, while makeJPEGThumbnail always gives
 * JPEG.
 */
#include "ImageEncoders.h"

#include "media/ImageDecoding.h"
#include "media/ImageSizing.h"
#include "media/Vips.h"

#include <vips/vips8>

using vips::VImage;

namespace kovi::media {

namespace {

// JPEG has no alpha channel, so images with transparent pixels become PNG, where quality plays no
// part.
std::optional<QByteArray> encode(const VImage& image, double quality)
{
    if (hasTransparentPixels(image))
        return encodePNG(image);
    return encodeJPEG(image, quality);
}

// Stored thumbnails are at most about 2.5 million pixels; anything far larger
// handed to reencodeAsJPEG is not one of ours and is not decoded in full.
constexpr double kMaxReencodePixels = 40'000'000.0;

} // namespace

std::optional<QByteArray> makePreviewData(const QString& filePath, double quality)
{
    const auto image = thumbnail(ImageInput(filePath), kPreviewPixelSize);
    return image ? encode(*image, quality) : std::nullopt;
}

std::optional<QByteArray> makeThumbnailData(const QString& filePath, double quality)
{
    const ImageInput input(filePath);
    const auto header = readHeader(input);
    if (!header)
        return std::nullopt;
    double w = 1024, h = 1024;
    if (header->width > 0 && header->height > 0) {
        w = header->width;
        h = header->height;
    }
    const auto image = thumbnail(input, thumbnailPixelSizeForImage(w, h), header);
    return image ? encode(*image, quality) : std::nullopt;
}

std::optional<QByteArray> makeJPEGThumbnail(const QString& filePath, int longSide, double quality)
{
    const auto image = thumbnail(ImageInput(filePath), longSide);
    return image ? encodeJPEG(*image, quality) : std::nullopt;
}

std::optional<QByteArray> reencodeAsJPEG(const QByteArray& bytes, double quality)
{
    static const QByteArray pngStart("\x89PNG", 4);
    if (!bytes.startsWith(pngStart))
        return std::nullopt;
    ensureVips();
    const auto header = readHeader(ImageInput(bytes));
    // Checked from the header before the full decode. The product is taken in double because two
    // int sides can overflow: 100000 by 100000 is 10 billion. Exactly 8000 by 5000 still passes.
    if (!header || header->width < 1 || header->height < 1
        || double(header->width) * double(header->height) > kMaxReencodePixels)
        return std::nullopt;
    try {
        // copy_memory decodes once into memory, so the transparency check and the encoder share
        // the same pixels.
        const VImage image = VImage::new_from_buffer(bytes.constData(), size_t(bytes.size()), "").copy_memory();
        if (hasTransparentPixels(image))
            return std::nullopt;
        return encodeJPEG(image, quality);
    } catch (const vips::VError&) {
        vips_error_clear();
        return std::nullopt;
    }
}

} // namespace kovi::media
