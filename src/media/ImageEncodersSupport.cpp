// The parts of the encoders that need no codec of their own.
#include "ImageEncoders.h"

#include "media/ImageDecoding.h"

namespace kovi::media {

bool hasRealAlpha(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return false;
    if (image.width() <= 0 || image.height() <= 0)
        return true;
    // RGBA8888 puts alpha at byte 3 of each four-byte pixel whatever the source format, palettes
    // included, so the pixel at x = 2 has its alpha at byte 11 of its row.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    if (rgba.isNull())
        return true;
    for (int y = 0; y < rgba.height(); ++y) {
        const uchar* row = rgba.constScanLine(y);
        for (int x = 0; x < rgba.width(); ++x)
            if (row[x * 4 + 3] != 255)
                return true;
    }
    return false;
}

std::optional<QSizeF> imageDataPixelSize(const QByteArray& bytes) { return pixelSize(ImageInput(bytes)); }

std::optional<QSizeF> imageFilePixelSize(const QString& filePath) { return pixelSize(ImageInput(filePath)); }

std::optional<QByteArray> assetImageDataToStore(const std::optional<QByteArray>& existing,
                                                const std::optional<QByteArray>& bytes)
{
    // Presence alone decides: a stored thumbnail whose byte array is empty still keeps the new
    // bytes out.
    if (existing)
        return std::nullopt;
    return bytes;
}

} // namespace kovi::media
