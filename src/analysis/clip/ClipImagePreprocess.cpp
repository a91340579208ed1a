#include "ClipImagePreprocess.h"

#include "media/Vips.h"

#include <cmath>
#include <cstring>
#include <vips/vips8>

namespace kovi::analysis {

using vips::VImage;

namespace {

constexpr char kJpegLoader[] = "VipsForeignLoadJpegFile";

// The largest JPEG shrink-on-load factor (1, 2, 4 or 8) that keeps the short
// side at least 256 pixels: a 24 MP photo decodes at 1/8 of its size.
int jpegShrinkFor(const media::ImageHeader& header)
{
    const int shortSide = std::min(header.width, header.height);
    int shrink = 8;
    while (shrink > 1 && (shortSide + shrink - 1) / shrink < kClipImageSize)
        shrink /= 2;
    return shrink;
}

// A JPEG decoded at a fraction of its size by the decoder itself, upright,
// its colours in sRGB when it carries a profile. Throws vips::VError.
VImage decodeShrunkJpeg(const QString& path, const media::ImageHeader& header)
{
    VImage img = VImage::jpegload(path.toUtf8().constData(), VImage::option()
                                                                 ->set("shrink", jpegShrinkFor(header))
                                                                 ->set("access", VIPS_ACCESS_SEQUENTIAL));
    img = img.autorot();
    if (header.hasColorProfile)
        img = img.icc_transform("srgb", VImage::option()->set("embedded", true));
    return img;
}

// Bilinear resize so that the short side is 256, centre crop, planar RGB
// floats in 0…1. Throws vips::VError.
std::optional<std::vector<float>> cropToPixels(const VImage& decoded)
{
    VImage img = media::toSRGB8(decoded);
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
}

std::optional<std::vector<float>> pixelsViaThumbnail(const QString& path, const media::ImageHeader& header)
{
    const double shortSide = std::min(header.width, header.height);
    const double longSide = std::max(header.width, header.height);
    // Shrink on load to about twice the target; the last step is bilinear.
    const int maxPixelSize = int(std::ceil(longSide * std::min(1.0, 2.0 * kClipImageSize / shortSide)));
    const auto decoded = media::thumbnail(path, std::max(maxPixelSize, 1), header);
    if (!decoded)
        return std::nullopt;
    return cropToPixels(*decoded);
}

// Reads the header, refuses empty and oversized images, runs the decode and
// turns a libvips failure into nothing.
template <typename Decode>
std::optional<std::vector<float>> decodeGuarded(const QString& path, Decode decode)
{
    const auto header = media::readHeader(path);
    if (!header || header->width < 1 || header->height < 1
        || double(header->width) * double(header->height) > media::kMaxSourcePixels)
        return std::nullopt;
    try {
        return decode(*header);
    } catch (const vips::VError&) {
        vips_error_clear();
        return std::nullopt;
    }
}

} // namespace

std::optional<std::vector<float>> clipImagePixels(const QString& path)
{
    return decodeGuarded(path, [&](const media::ImageHeader& header) {
        if (header.loader == QLatin1String(kJpegLoader))
            return cropToPixels(decodeShrunkJpeg(path, header));
        return pixelsViaThumbnail(path, header);
    });
}

std::optional<std::vector<float>> clipImagePixels(const QImage& image)
{
    if (image.isNull() || double(image.width()) * double(image.height()) > media::kMaxSourcePixels)
        return std::nullopt;
    const bool alpha = image.hasAlphaChannel();
    const QImage packed = image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    const int bands = alpha ? 4 : 3;
    media::ensureVips();
    const qsizetype row = qsizetype(packed.width()) * bands;
    // libvips reads rows back to back; QImage pads each row to 4 bytes.
    QByteArray pixels(row * packed.height(), Qt::Uninitialized);
    for (int y = 0; y < packed.height(); ++y)
        std::memcpy(pixels.data() + y * row, packed.constScanLine(y), size_t(row));
    try {
        const VImage img = VImage::new_from_memory(pixels.data(), size_t(pixels.size()), packed.width(),
                                                   packed.height(), bands, VIPS_FORMAT_UCHAR)
                               .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        return cropToPixels(img);
    } catch (const vips::VError&) {
        vips_error_clear();
        return std::nullopt;
    }
}

std::optional<std::vector<float>> clipImagePixelsViaThumbnail(const QString& path)
{
    return decodeGuarded(path, [&](const media::ImageHeader& header) { return pixelsViaThumbnail(path, header); });
}

} // namespace kovi::analysis
