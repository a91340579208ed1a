/*
 * Keeps one decoded picture in memory and derives the rest from it: smaller copies, PNG or JPEG
 * bytes, Qt images and the pixels counted for colour words. The pixels sit behind a shared pointer
 * to a const image, so copies are cheap and no method alters them. Where a method catches a vips
 * exception, its caller gets an empty result instead.
 */
#include "DecodedImage.h"

#include <vips/vips8>

using vips::VImage;

namespace kovi::media {

DecodedImage::DecodedImage(std::shared_ptr<const VImage> image) : m_image(std::move(image)) {}

std::optional<DecodedImage> DecodedImage::decode(const ImageInput& input, int maxPixelSize,
                                                 const std::optional<ImageHeader>& knownHeader)
{
    auto image = thumbnail(input, maxPixelSize, knownHeader);
    if (!image)
        return std::nullopt;
    return DecodedImage(std::make_shared<const VImage>(std::move(*image)));
}

int DecodedImage::width() const { return m_image->width(); }
int DecodedImage::height() const { return m_image->height(); }

// 4000 × 3000 at 1000 becomes 1000 × 750. Vips works lazily, so copy_memory renders the pixels
// inside the try: a failure surfaces here, and later uses of the copy don't repeat the scaling.
std::optional<DecodedImage> DecodedImage::scaledDown(int maxPixelSize) const
{
    if (maxPixelSize < 1)
        return std::nullopt;
    if (std::max(width(), height()) <= maxPixelSize)
        return *this;
    try {
        // The same shrink and Lanczos reduction a thumbnail of the file gets.
        VImage small = m_image->thumbnail_image(maxPixelSize, VImage::option()
                                                                  ->set("height", maxPixelSize)
                                                                  ->set("size", VIPS_SIZE_DOWN))
                           .copy_memory();
        return DecodedImage(std::make_shared<const VImage>(std::move(small)));
    } catch (const vips::VError&) {
        // Vips collects error text in a buffer the whole process shares; clearing it keeps this
        // message out of a later report.
        vips_error_clear();
        return std::nullopt;
    }
}

std::optional<QByteArray> DecodedImage::encoded(double quality) const
{
    if (hasTransparentPixels(*m_image))
        return encodePNG(*m_image);
    return encodeJPEG(*m_image, quality);
}

QImage DecodedImage::grayscale() const
{
    try {
        VImage img = toSRGB8(*m_image);
        if (img.bands() == 4)
            img = img.extract_band(0, VImage::option()->set("n", 3));
        img = img.colourspace(VIPS_INTERPRETATION_B_W);
        if (img.format() != VIPS_FORMAT_UCHAR)
            img = img.cast(VIPS_FORMAT_UCHAR);
        size_t size = 0;
        void* mem = img.write_to_memory(&size);
        const int w = img.width(), h = img.height();
        // One byte a pixel in packed rows is what the QImage below assumes with its stride of w.
        if (!mem || size != size_t(w) * size_t(h)) {
            g_free(mem);
            return {};
        }
        // The QImage takes over the buffer and calls g_free when its last copy goes.
        return QImage(static_cast<uchar*>(mem), w, h, w, QImage::Format_Grayscale8, g_free, mem);
    } catch (const vips::VError&) {
        vips_error_clear();
        return {};
    }
}

QImage DecodedImage::rgb() const { return toQImage(*m_image); }

std::optional<std::vector<DominantColors::Pixel>> DecodedImage::countedPixels() const
{
    try {
        VImage img = toSRGB8(*m_image);
        // pixelsOfRGBA steps four bytes a pixel, so an image without alpha gets an opaque one.
        if (img.bands() == 3)
            img = img.bandjoin_const({255});
        const int w = img.width(), h = img.height();
        size_t size = 0;
        void* mem = img.write_to_memory(&size);
        if (!mem || size != size_t(w) * size_t(h) * 4) {
            g_free(mem);
            return std::nullopt;
        }
        auto result = DominantColors::pixelsOfRGBA(static_cast<const unsigned char*>(mem), w, h, w * 4);
        g_free(mem);
        return result;
    } catch (const vips::VError&) {
        vips_error_clear();
        return std::nullopt;
    }
}

} // namespace kovi::media
