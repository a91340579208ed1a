#pragma once
// One decode of an image file in memory, from which the smaller images a clip
// keeps (preview, card thumbnail, colour pixels, the text-recognition input)
// are made without reading the file again. Decoding is the expensive part for
// formats without shrink-on-load (HEIC decodes every pixel each time), so a
// caller that needs several sizes decodes once at the largest and scales down.
// A value type; copies share the pixels. Safe on any thread.
#include "media/DominantColors.h"
#include "media/Vips.h"

#include <QByteArray>
#include <QImage>
#include <memory>
#include <optional>

namespace kovi::media {

class DecodedImage {
public:
    // The first image of input, upright and in sRGB, its longer side at most
    // maxPixelSize (never enlarged). Nothing when it cannot be read.
    static std::optional<DecodedImage> decode(const ImageInput& input, int maxPixelSize,
                                              const std::optional<ImageHeader>& knownHeader = std::nullopt);

    int width() const;
    int height() const;

    // A copy whose longer side is at most maxPixelSize; this image when it
    // is not larger. Nothing when scaling failed.
    std::optional<DecodedImage> scaledDown(int maxPixelSize) const;

    // PNG when a pixel is not fully opaque, JPEG otherwise (as the store keeps
    // previews and card thumbnails); quality 0…1.
    std::optional<QByteArray> encoded(double quality) const;
    // One 8-bit grey channel (alpha ignored); null on failure.
    QImage grayscale() const;
    // 8-bit sRGB: RGB888, or RGBA8888 (not premultiplied) when the image has
    // an alpha channel; null on failure.
    QImage rgb() const;
    // The pixels counted for colour words (see DominantColors::pixels).
    std::optional<std::vector<DominantColors::Pixel>> countedPixels() const;

private:
    explicit DecodedImage(std::shared_ptr<const vips::VImage> image);
    std::shared_ptr<const vips::VImage> m_image;
};

} // namespace kovi::media
