#pragma once
// The image input of the CLIP image encoder: decoded with its orientation
// applied, resized (bilinear) so that the short side is 256, centre-cropped
// to 256 × 256, RGB scaled to 0…1 without mean/std normalisation, planar.
#include <QString>
#include <optional>
#include <vector>

namespace kovi::analysis {

inline constexpr int kClipImageSize = 256;

// 3 × 256 × 256 floats (R plane, G plane, B plane); nothing when the file is
// not a readable image. Transparent pixels are shown over white.
std::optional<std::vector<float>> clipImagePixels(const QString& path);

} // namespace kovi::analysis
