#include "ClipImagePreprocess.h"

#include "media/Vips.h"

#include <cmath>
#include <vips/vips8>

namespace kovi::analysis {

using vips::VImage;

std::optional<std::vector<float>> clipImagePixels(const QString& path)
{
    const media::ImageInput input(path);
    const auto header = media::readHeader(input);
    if (!header || header->width < 1 || header->height < 1)
        return std::nullopt;
    const double shortSide = std::min(header->width, header->height);
    const double longSide = std::max(header->width, header->height);
    // Shrink on load to about twice the target; the last step is bilinear.
    const int maxPixelSize = int(std::ceil(longSide * std::min(1.0, 2.0 * kClipImageSize / shortSide)));
    const auto decoded = media::thumbnail(input, std::max(maxPixelSize, 1), header);
    if (!decoded)
        return std::nullopt;
    try {
        VImage img = media::toSRGB8(*decoded);
        if (img.bands() == 4)
            img = img.flatten(VImage::option()->set("background", std::vector<double>{255, 255, 255}));
        const double scale = double(kClipImageSize) / std::min(img.width(), img.height());
        img = img.resize(scale, VImage::option()->set("kernel", VIPS_KERNEL_LINEAR));
        if (img.width() < kClipImageSize || img.height() < kClipImageSize) {
            // Rounding left the short side a pixel short: stretch that last pixel.
            img = img.resize(double(kClipImageSize) / std::min(img.width(), img.height()) + 1e-6,
                             VImage::option()->set("kernel", VIPS_KERNEL_LINEAR));
        }
        img = img.extract_area((img.width() - kClipImageSize) / 2, (img.height() - kClipImageSize) / 2, kClipImageSize,
                               kClipImageSize);
        img = img.cast(VIPS_FORMAT_UCHAR);
        size_t size = 0;
        auto* mem = static_cast<unsigned char*>(img.write_to_memory(&size));
        const size_t plane = size_t(kClipImageSize) * kClipImageSize;
        if (!mem || size != plane * 3) {
            g_free(mem);
            return std::nullopt;
        }
        std::vector<float> pixels(plane * 3);
        for (size_t i = 0; i < plane; ++i) {
            for (size_t c = 0; c < 3; ++c)
                pixels[c * plane + i] = float(mem[i * 3 + c]) / 255.0f;
        }
        g_free(mem);
        return pixels;
    } catch (const vips::VError&) {
        vips_error_clear();
        return std::nullopt;
    }
}

} // namespace kovi::analysis
