#pragma once
// The size rules of decoded and stored clip images.
#include <optional>

namespace kovi::media {

// Nearest integer, halves away from zero.
long long roundHalfAway(double v);

// Card decode of an image of stored pixel size width × height: the longest
// side to decode at and, for images more than twice as tall as wide, the
// height-to-width ratio (2.0) the card is cropped to.
struct TallThumbnailSize {
    int maxPixelSize = 700;
    std::optional<double> cropRatio;
    bool operator==(const TallThumbnailSize&) const = default;
};
TallThumbnailSize tallThumbnailPixelSize(double width, double height);

// Longest side of the detail image.
int detailPixelSize(int width, int height);

// Longest side of the stored card thumbnail.
int thumbnailMaxPixelSize(int width, int height);
// The same rule for a size read as real numbers (truncated to integers).
int thumbnailPixelSizeForImage(double width, double height);

// Card, micro and detail limits.
inline constexpr int kCardPixelSize = 700;
inline constexpr int kMicroPixelSize = 28;
inline constexpr int kUncroppedWidth = 360;
inline constexpr int kUnknownDetailSide = 2400;
inline constexpr int kPreviewPixelSize = 48;

} // namespace kovi::media
