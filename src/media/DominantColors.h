#pragma once
// Colour words and a small palette for an image file. Pure functions; safe on
// any thread.

#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <vector>

namespace kovi::media {

struct DominantColors {
    struct Pixel {
        int r, g, b;
        bool operator==(const Pixel&) const = default;
    };
    struct HSL {
        double h, s, l;
    };
    struct Analysis {
        QStringList tags;
        QStringList palette; // "#RRGGBB", strongest first
        bool operator==(const Analysis&) const = default;
    };

    // The 18 colour words (hue words, then the summary words).
    static const QStringList& colorWords();

    // The counted pixels of the image at path, read with its longest side at
    // most maxPixelSize and its orientation applied: channels premultiplied
    // by alpha, pixels with alpha below 17 skipped. Nothing when the file
    // cannot be read; an empty list when every pixel is (nearly) transparent.
    static std::optional<std::vector<Pixel>> pixels(const QString& path, int maxPixelSize);

    // The counted pixels of 8-bit RGBA bytes that are not premultiplied.
    static std::vector<Pixel> pixelsOfRGBA(const unsigned char* rgba, int width, int height, int bytesPerRow);

    // At most `limit` hue words, then at most one of "black and white" and
    // "colorful" and at most one of "dark" and "light".
    static QStringList colorTags(const std::vector<Pixel>& pixels, int limit);
    // At most `count` distinct colours as "#RRGGBB".
    static QStringList palette(const std::vector<Pixel>& pixels, int count);

    static HSL hsl(int r, int g, int b);
    static QString colorWord(int r, int g, int b);

    // The longest side the analysis reads an image at.
    static constexpr int kAnalysisPixelSize = 64;

    // The analysis of one file: the pixels at 64 pixels, three colour tags and
    // five palette colours; both lists empty when nothing could be counted.
    static Analysis analyze(const QString& path);
    // The same for pixels already counted.
    static Analysis analyze(const std::vector<Pixel>& pixels);
};

} // namespace kovi::media
