/*
 * Makes a size-limited JPEG preview of an image file through libvips, turning a missing thumbnail
 * or a libvips exception into an empty result.
 */
#include "McpThumbnail.h"

#include "media/Vips.h"

#include <vips/vips8>

namespace kovi::servers::mcp {

std::optional<QByteArray> thumbnailJPEG(const QString& path, int maxPixel)
{
    media::ensureVips();
    try {
        const auto image = media::thumbnail(path, maxPixel);
        if (!image)
            return std::nullopt;
        return media::encodeJPEG(media::toSRGB8(*image), 0.8);
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

} // namespace kovi::servers::mcp
