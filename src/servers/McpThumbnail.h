#pragma once
// The downscaled JPEG that get_clip_image answers with.
#include <QByteArray>
#include <QString>
#include <optional>

namespace kovi::servers::mcp {

// The image file's first image, orientation applied, longest side at most
// maxPixel, as JPEG at quality 0.8; nothing for anything unreadable.
std::optional<QByteArray> thumbnailJPEG(const QString& path, int maxPixel);

} // namespace kovi::servers::mcp
