/*
 * Turns an image's width and height into the longest side to decode or store it at. The detail and
 * thumbnail rules take a side that gives the shorter side a minimum, capped at the source's own,
 * then shrink it when the area passes a budget. Sizes that are not positive get a fixed fallback.
 */
#include "ImageSizing.h"

#include <algorithm>
#include <cmath>

namespace kovi::media {

long long roundHalfAway(double v) { return static_cast<long long>(std::round(v)); }

TallThumbnailSize tallThumbnailPixelSize(double width, double height)
{
    if (width > 0 && height > 0) {
        const double r = height / width;
        if (r > 2.0) {
            // 1000 × 3000 gives r = 3 and d = min(3000, 2100) = 2100, a card 700 wide; its area,
            // 2100² / 3 = 1,470,000, stays within the budget.
            double d = std::min(height, double(kCardPixelSize) * r);
            const double area = d * d / r;
            if (area > 6'000'000.0)
                d *= std::sqrt(6'000'000.0 / area);
            return {int(std::max<long long>(1, roundHalfAway(d))), 2.0};
        }
    }
    return {kCardPixelSize, std::nullopt};
}

int detailPixelSize(int width, int height)
{
    const long long s = std::min(width, height);
    if (s <= 0)
        return kUnknownDetailSide;
    const long long L = std::max(width, height);
    const long long f = (1400LL * L + s - 1) / s; // ceil for positive integers
    long long g = std::min({L, std::max<long long>(2400, f), 16384LL});
    const double scale = double(g) / double(L);
    const double area = scale * scale * double(width) * double(height);
    if (area > 20'000'000.0)
        g = static_cast<long long>(double(g) * std::sqrt(20'000'000.0 / area));
    return int(std::max<long long>(1, g));
}

int thumbnailMaxPixelSize(int width, int height)
{
    const long long s = std::min(width, height);
    if (s <= 0)
        return 1024;
    const long long L = std::max(width, height);
    // 1000 × 20000 gives d = 10000; at 500 × 10000 the area is twice the budget, so e becomes
    // 10000 × √0.5, rounded to 7071.
    const long long d = (500LL * L + s - 1) / s;
    double e = double(std::min(L, std::max<long long>(1024, d)));
    const double scale = e / double(L);
    const double area = scale * scale * double(width) * double(height);
    if (area > 2'500'000.0)
        e *= std::sqrt(2'500'000.0 / area);
    return int(std::max<long long>(1, roundHalfAway(e)));
}

int thumbnailPixelSizeForImage(double width, double height)
{
    return thumbnailMaxPixelSize(int(width), int(height));
}

} // namespace kovi::media
