/*
 * Turns an image's pixels into colour words and a small palette. A file is decoded small and
 * flattened to a list of counted pixels; from there colorTags groups the pixels by word and
 * palette groups them by similar RGB value. Both rank their groups with the same kind of score,
 * which weighs vividness against the square root of the pixel count, so a small bright area can
 * outrank a large dull one. The functions share no mutable state.
 */
#include "DominantColors.h"

#include "media/DecodedImage.h"
#include "media/Vips.h"
#include "tags/ColorWords.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace kovi::media {

const QStringList& DominantColors::colorWords() { return kovi::colorWordList(); }

// Flattens the rows into one list; positions are lost, as the statistics need only the values.
// bytesPerRow is the distance between row starts, so padded rows work too.
std::vector<DominantColors::Pixel> DominantColors::pixelsOfRGBA(const unsigned char* rgba, int width, int height,
                                                                int bytesPerRow)
{
    std::vector<Pixel> out;
    if (width < 1 || height < 1)
        return out;
    out.reserve(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const unsigned char* p = rgba + size_t(y) * size_t(bytesPerRow);
        for (int x = 0; x < width; ++x, p += 4) {
            const int a = p[3];
            if (a < 17)
                continue;
            // Channels as a premultiplied bitmap stores them.
            auto pm = [a](int c) { return (c * a + 127) / 255; };
            // Adding 127 rounds to nearest: 200 at alpha 128 becomes 25727 / 255 = 100.
            // Half-transparent pixels therefore count as darker colours.
            out.push_back({pm(p[0]), pm(p[1]), pm(p[2])});
        }
    }
    return out;
}

std::optional<std::vector<DominantColors::Pixel>> DominantColors::pixels(const QString& path, int maxPixelSize)
{
    const auto image = DecodedImage::decode(ImageInput(path), maxPixelSize);
    return image ? image->countedPixels() : std::nullopt;
}

DominantColors::HSL DominantColors::hsl(int r, int g, int b)
{
    const double R = r / 255.0, G = g / 255.0, B = b / 255.0;
    const double mx = std::max({R, G, B}), mn = std::min({R, G, B});
    const double C = mx - mn;
    const double L = (mx + mn) * 0.5;
    // Greys have no hue; returning here also keeps C from being a zero divisor below.
    if (C == 0)
        return {0, 0, L};
    const double S = (L == 0 || L == 1) ? 0 : C / (1 - std::abs(2 * L - 1));
    double h;
    if (R == mx) {
        h = (G - B) / C;
        // With red largest and blue above green the hue is negative and wraps round: (255, 0, 51)
        // gives -0.2, then 5.8, or 348 degrees.
        if (h < 0)
            h += 6;
    } else if (G == mx) {
        h = (B - R) / C + 2;
    } else {
        h = (R - G) / C + 4;
    }
    return {h * 60.0, S, L};
}

// The order of the tests matters, since the first match wins. Nearly grey and very dark pixels are
// settled before hue, which means little for them. (200, 100, 50), at hue 20, passes all tests
// down to orange.
QString DominantColors::colorWord(int r, int g, int b)
{
    const auto [H, S, L] = hsl(r, g, b);
    if (S < 0.12) {
        if (L < 0.2)
            return QStringLiteral("black");
        if (L > 0.85)
            return QStringLiteral("white");
        return QStringLiteral("gray");
    }
    if (L < 0.18)
        return QStringLiteral("black");
    if (H < 30 && L < 0.35)
        return QStringLiteral("brown");
    // Must precede the orange and yellow tests, whose hue ranges it overlaps: hue 40 at S 0.5 and
    // L 0.5 is gold, but at S 0.2 it is orange.
    if (S > 0.28 && H >= 32 && H <= 56 && L >= 0.3 && L <= 0.72)
        return QStringLiteral("gold");
    if ((H >= 0 && H < 15) || (H >= 345 && H <= 360))
        return QStringLiteral("red");
    if (H >= 15 && H < 45)
        return L > 0.7 ? QStringLiteral("beige") : QStringLiteral("orange");
    if (H >= 45 && H < 70)
        return QStringLiteral("yellow");
    if (H >= 70 && H < 160)
        return QStringLiteral("green");
    if (H >= 160 && H < 195)
        return QStringLiteral("teal");
    if (H >= 195 && H < 255)
        return QStringLiteral("blue");
    if (H >= 255 && H < 290)
        return QStringLiteral("purple");
    // What remains is hue 290 up to 345.
    return QStringLiteral("pink");
}

namespace {

// Equals the largest channel minus the smallest: 1 for pure red, 0 for any grey. Unlike saturation
// alone, it stays low for very dark and very light colours.
double chroma(const DominantColors::HSL& v) { return v.s * (1 - std::abs(2 * v.l - 1)); }

void appendUnique(QStringList& list, const QString& s)
{
    if (!s.isEmpty() && !list.contains(s))
        list << s;
}

} // namespace

QStringList DominantColors::colorTags(const std::vector<Pixel>& pixels, int limit)
{
    struct Stat {
        long long count = 0;
        double chromaSum = 0;
    };
    QHash<QString, Stat> stats;
    double satTotal = 0, lightTotal = 0;
    for (const Pixel& p : pixels) {
        const HSL v = hsl(p.r, p.g, p.b);
        Stat& s = stats[colorWord(p.r, p.g, p.b)];
        s.count += 1;
        s.chromaSum += chroma(v);
        satTotal += v.s;
        lightTotal += v.l;
    }
    std::vector<std::pair<double, QString>> scored;
    for (auto it = stats.cbegin(); it != stats.cend(); ++it) {
        // Mean chroma gives a factor from 1 to 5. 100 grey pixels score 1 × 10 = 10, while 25 pure
        // red ones score 5 × 5 = 25 and come first.
        const double score = (it->chromaSum / double(it->count) * 4 + 1) * std::sqrt(double(it->count));
        scored.emplace_back(score, it.key());
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

    QStringList tags;
    for (int i = 0; i < int(scored.size()) && i < limit; ++i)
        appendUnique(tags, scored[size_t(i)].second);
    // The limit covers the words above only, so a limit of 3 can yield five tags. The check also
    // prevents a division by zero; means between the thresholds add nothing.
    if (!pixels.empty()) {
        const double n = double(pixels.size());
        const double meanSat = satTotal / n, meanLight = lightTotal / n;
        if (meanSat < 0.12)
            appendUnique(tags, QStringLiteral("black and white"));
        else if (meanSat > 0.5)
            appendUnique(tags, QStringLiteral("colorful"));
        if (meanLight < 0.28)
            appendUnique(tags, QStringLiteral("dark"));
        else if (meanLight > 0.82)
            appendUnique(tags, QStringLiteral("light"));
    }
    return tags;
}

QStringList DominantColors::palette(const std::vector<Pixel>& pixels, int count)
{
    struct Bucket {
        long long count = 0;
        int r = 0, g = 0, b = 0;
        // Below any real saturation, so a cell's first pixel is always taken, even a grey one.
        double sat = -1;
    };
    std::unordered_map<int, Bucket> cells;
    for (const Pixel& p : pixels) {
        // Each channel falls into one of 16 steps, packed into a key from 0 to 4095: (200, 100,
        // 50) gives 12 × 256 + 6 × 16 + 3 = 3171. The cell is represented by its most saturated
        // pixel, not by an average, which would dull the colour.
        Bucket& bucket = cells[(p.r / 16) * 256 + (p.g / 16) * 16 + (p.b / 16)];
        bucket.count += 1;
        const double s = hsl(p.r, p.g, p.b).s;
        if (s > bucket.sat) {
            bucket.r = p.r;
            bucket.g = p.g;
            bucket.b = p.b;
            bucket.sat = s;
        }
    }
    // Points into cells, which must stay unchanged until the loop over scored is done.
    std::vector<std::pair<double, const Bucket*>> scored;
    scored.reserve(cells.size());
    for (const auto& [key, bucket] : cells) {
        const double c = chroma(hsl(bucket.r, bucket.g, bucket.b));
        scored.emplace_back((4 * c + 1) * std::sqrt(double(bucket.count)), &bucket);
    }
    std::sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

    std::vector<Pixel> accepted;
    for (const auto& [score, bucket] : scored) {
        if (int(accepted.size()) >= count)
            break;
        const Pixel c{bucket->r, bucket->g, bucket->b};
        // Channel differences are summed: (200, 100, 50) and (210, 110, 70) are 40 apart, so the
        // lower-scored one is dropped. The palette can thus end up shorter than count.
        const bool distinct = std::all_of(accepted.begin(), accepted.end(), [&](const Pixel& a) {
            return std::abs(a.r - c.r) + std::abs(a.g - c.g) + std::abs(a.b - c.b) > 48;
        });
        if (distinct)
            accepted.push_back(c);
    }
    QStringList out;
    for (const Pixel& c : accepted)
        out << QString::asprintf("#%02X%02X%02X", c.r, c.g, c.b);
    return out;
}

DominantColors::Analysis DominantColors::analyze(const QString& path)
{
    const auto px = pixels(path, kAnalysisPixelSize);
    return px ? analyze(*px) : Analysis{};
}

DominantColors::Analysis DominantColors::analyze(const std::vector<Pixel>& pixels)
{
    if (pixels.empty())
        return {};
    return {colorTags(pixels, 3), palette(pixels, 5)};
}

} // namespace kovi::media
