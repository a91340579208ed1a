#pragma once
// The image input of the CLIP image encoder: decoded with its orientation
// applied, resized (bilinear) so that the short side is 256, centre-cropped
// to 256 × 256, RGB scaled to 0…1 without mean/std normalisation, planar.
#include <QImage>
#include <QString>
#include <optional>
#include <vector>

namespace kovi::analysis {

inline constexpr int kClipImageSize = 256;

// 3 × 256 × 256 floats (R plane, G plane, B plane); nothing when the file is
// not a readable image. Transparent pixels are shown over white.
// JPEG photos are decoded at 1/2, 1/4 or 1/8 of their size by the decoder
// (the most that keeps the short side at 256 or more).
std::optional<std::vector<float>> clipImagePixels(const QString& path);

// The same from an image already decoded, upright and in sRGB (the file is
// not read): the analysis decodes each image once for all its steps. For the
// same result as from the file its short side should be at least 256.
// Nothing for a null or oversized image.
std::optional<std::vector<float>> clipImagePixels(const QImage& image);

// The same through the general thumbnail decode (shrink-on-load to about
// twice the target, then bilinear): what formats other than JPEG take.
std::optional<std::vector<float>> clipImagePixelsViaThumbnail(const QString& path);

} // namespace kovi::analysis
