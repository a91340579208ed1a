/*
 * Draws synthetic photos of a lettered sign on a plain ground, together with the text and height
 * that recognition can be measured against. The call counter picks height, ground, text, font and
 * picture size from the tables, and the random generator supplies the rest. The text is first
 * rasterised upright as a coverage map. Each picture pixel is then mapped back into the sign's
 * coordinates to mix ground, plate, rim and letters in float planes. Blur comes next, then noise,
 * so the noise stays sharp, and the JPEG encoding is last.
 */
#include "FlatGroundPhotos.h"

#include <QBuffer>
#include <QImage>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cmath>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <vector>

namespace kovi::bench {

namespace {

// Each group is filled evenly: heights and grounds run in turn, the rest is
// drawn at random.
constexpr std::array kHeights{20, 24, 30, 36, 44, 52, 62, 74, 90, 110, 130, 150};
// With 12 heights and 3 grounds stepped by the same counter, a height keeps its ground: 20 comes
// on a wall, 24 on paper, 30 against the sky. Changing either table's length changes these pairs.
constexpr std::array kGrounds{"wall", "paper", "sky"};
constexpr std::array kFontFiles{"DejaVuSans.ttf", "DejaVuSerif-Bold.ttf", "DejaVuSansCondensed-Bold.ttf",
                                "DejaVuSerifCondensed.ttf", "DejaVuSans-Bold.ttf"};
constexpr const char* kFontFolder = "/usr/share/fonts/truetype/dejavu/";
constexpr std::array kShortTexts{"LIBRARY", "Museum", "Bicycles", "LAUNDRY", "Pottery", "Florist",
                                 "MARKET",  "Theatre", "Barber",  "Studio",  "Chapel",  "KITCHEN"};
constexpr std::array kLongTexts{
    "Quiet please\nReading room",   "Keep this door\nclosed",        "Fresh bread\nBaked every morning",
    "Staff only\nNo entry",         "Bicycle parking\nat the rear",  "Please ring\nthe bell",
    "Tea room\nUpstairs",           "Mind the step",                 "Garden centre\nPlants and seeds",
    "Recycling point\nPaper and glass", "Back in ten minutes",       "Welcome to the\nvillage market",
};

// A picture of three float planes, 0…255.
struct Planes {
    int w = 0, h = 0;
    std::vector<float> c[3];
    Planes(int width, int height) : w(width), h(height)
    {
        for (auto& plane : c)
            plane.assign(size_t(w) * size_t(h), 0.0f);
    }
};

// The text's coverage (0…1), its lines centred, rasterised glyph by glyph.
struct Coverage {
    int w = 0, h = 0;
    std::vector<float> a;
    // Floor, not a plain cast, matters left of and above the map: -0.5 gives cell -1 with weight
    // 0.5, so edges fade out evenly. At x = 2.25 the result is 0.75 of cell 2 and 0.25 of cell 3.
    // An empty map gives 0 everywhere.
    float at(double x, double y) const
    {
        // Bilinear, zero outside.
        const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
        const double fx = x - x0, fy = y - y0;
        auto px = [&](int xx, int yy) -> double {
            return xx < 0 || yy < 0 || xx >= w || yy >= h ? 0.0 : a[size_t(yy) * size_t(w) + size_t(xx)];
        };
        return float((px(x0, y0) * (1 - fx) + px(x0 + 1, y0) * fx) * (1 - fy)
                     + (px(x0, y0 + 1) * (1 - fx) + px(x0 + 1, y0 + 1) * fx) * fy);
    }
};

// Returns an empty Coverage when FreeType or the font cannot be opened. Otherwise it lays out the
// text twice, once to measure and once to draw, and both passes must step the pen alike or the
// lines are no longer centred.
Coverage rasterised(const QString& text, const char* fontFile, int pixels)
{
    Coverage out;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return out;
    FT_Face face = nullptr;
    const QByteArray path = QByteArray(kFontFolder) + fontFile;
    if (FT_New_Face(library, path.constData(), 0, &face) != 0 || FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels)) != 0) {
        // Releasing the library also releases a face that opened but refused the size.
        FT_Done_FreeType(library);
        return out;
    }
    // FreeType's metrics are in 1/64 pixel, so the shift by 6 gives whole pixels: 1216 becomes 19.
    const int ascent = int(face->size->metrics.ascender >> 6);
    const int lineHeight = int(face->size->metrics.height >> 6);
    const QStringList lines = text.split(QLatin1Char('\n'));
    // The width of each line first, to centre it.
    auto advance = [&](const QString& line) {
        int pen = 0;
        FT_UInt previous = 0;
        for (const QChar ch : line) {
            const FT_UInt glyph = FT_Get_Char_Index(face, ch.unicode());
            if (previous && FT_HAS_KERNING(face)) {
                FT_Vector kern;
                FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &kern);
                pen += int(kern.x >> 6);
            }
            if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT) == 0)
                pen += int(face->glyph->advance.x >> 6);
            // Set even when the glyph failed to load, as in the drawing pass, so both kern the
            // same pairs.
            previous = glyph;
        }
        return pen;
    };
    std::vector<int> widths;
    for (const QString& line : lines)
        widths.push_back(advance(line));
    // split() returns at least one line, so there is a maximum. The spare half height leaves the
    // widest line about a quarter on each side, room for glyphs that reach beyond their advance.
    out.w = *std::max_element(widths.begin(), widths.end()) + pixels / 2;
    out.h = lineHeight * int(lines.size()) + pixels / 4;
    out.a.assign(size_t(out.w) * size_t(out.h), 0.0f);
    for (int l = 0; l < lines.size(); ++l) {
        int pen = (out.w - widths[size_t(l)]) / 2;
        const int baseline = l * lineHeight + ascent;
        FT_UInt previous = 0;
        for (const QChar ch : lines[l]) {
            const FT_UInt glyph = FT_Get_Char_Index(face, ch.unicode());
            if (previous && FT_HAS_KERNING(face)) {
                FT_Vector kern;
                FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &kern);
                pen += int(kern.x >> 6);
            }
            previous = glyph;
            if (FT_Load_Glyph(face, glyph, FT_LOAD_RENDER) != 0)
                continue;
            const FT_GlyphSlot slot = face->glyph;
            const FT_Bitmap& bitmap = slot->bitmap;
            for (unsigned row = 0; row < bitmap.rows; ++row)
                for (unsigned col = 0; col < bitmap.width; ++col) {
                    const int x = pen + slot->bitmap_left + int(col);
                    // bitmap_top counts upwards from the baseline while rows count downwards,
                    // hence the subtraction.
                    const int y = baseline - slot->bitmap_top + int(row);
                    if (x < 0 || y < 0 || x >= out.w || y >= out.h)
                        continue;
                    float& cell = out.a[size_t(y) * size_t(out.w) + size_t(x)];
                    // Neighbouring glyph boxes can overlap; keeping the larger value stops the
                    // blank part of one from erasing the other. Rows are pitch bytes apart, which
                    // may be more than the width.
                    cell = std::max(cell, bitmap.buffer[row * unsigned(bitmap.pitch) + col] / 255.0f);
                }
            pen += int(slot->advance.x >> 6);
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return out;
}

struct Rgb {
    float r, g, b;
    float operator[](int i) const { return i == 0 ? r : i == 1 ? g : b; }
};

// Shifts each channel by its own whole number from -spread to +spread: a spread of 8 draws 0 to 16
// and subtracts 8.
Rgb around(QRandomGenerator& rng, Rgb base, int spread)
{
    auto j = [&](float v) { return std::clamp(v + float(int(rng.bounded(2 * spread + 1)) - spread), 0.0f, 255.0f); };
    return {j(base.r), j(base.g), j(base.b)};
}

// Box-Muller: two uniform draws make one normal value of mean 0 and deviation 1. The lower limit
// on u avoids the logarithm of zero and keeps results within about 7.4.
double gaussian(QRandomGenerator& rng)
{
    const double u = std::max(1e-12, rng.generateDouble());
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * M_PI * rng.generateDouble());
}

// A separable Gaussian blur of each plane, the borders clamped.
void blur(Planes& p, double sigma)
{
    // Three deviations hold nearly all of the weight: sigma 0.6 gives radius 2, sigma 1.3 gives 4.
    // Sigma must be above zero, as the kernel divides by it.
    const int radius = std::max(1, int(std::ceil(3.0 * sigma)));
    std::vector<float> kernel(size_t(2 * radius + 1));
    float sum = 0;
    for (int i = -radius; i <= radius; ++i)
        sum += kernel[size_t(i + radius)] = float(std::exp(-i * i / (2.0 * sigma * sigma)));
    // Weights that add up to 1 leave an even area at its brightness.
    for (float& k : kernel)
        k /= sum;
    std::vector<float> line;
    for (auto& plane : p.c) {
        // The column pass of the previous plane left h cells here; the copy back into the row runs
        // to the end of line, so it must be exactly w long.
        line.resize(size_t(p.w));
        for (int y = 0; y < p.h; ++y) {
            float* row = plane.data() + size_t(y) * size_t(p.w);
            for (int x = 0; x < p.w; ++x) {
                float v = 0;
                for (int i = -radius; i <= radius; ++i)
                    v += kernel[size_t(i + radius)] * row[std::clamp(x + i, 0, p.w - 1)];
                // Results wait in line because the next pixels still need the unblurred
                // neighbours.
                line[size_t(x)] = v;
            }
            std::copy(line.begin(), line.end(), row);
        }
        line.resize(size_t(p.h));
        for (int x = 0; x < p.w; ++x) {
            for (int y = 0; y < p.h; ++y) {
                float v = 0;
                for (int i = -radius; i <= radius; ++i)
                    v += kernel[size_t(i + radius)] * plane[size_t(std::clamp(y + i, 0, p.h - 1)) * size_t(p.w) + size_t(x)];
                line[size_t(y)] = v;
            }
            for (int y = 0; y < p.h; ++y)
                plane[size_t(y) * size_t(p.w) + size_t(x)] = line[size_t(y)];
        }
    }
}

} // namespace

FlatGroundPhotos::FlatGroundPhotos(quint32 seed) : m_rng(seed) {}

// Photo n depends on all calls before it, since the generator runs on and the number of draws
// varies with the branches taken. Adding, removing or moving a draw changes this photo's remainder
// and the ones after it. For i = 8 the tables give height 90, "sky", "Barber", the third font and
// a width of 1600.
FlatPhoto FlatGroundPhotos::next()
{
    QRandomGenerator& rng = m_rng;
    const int i = m_index++;
    FlatPhoto out;
    out.textHeight = kHeights[size_t(i) % kHeights.size()];
    out.ground = QString::fromLatin1(kGrounds[size_t(i) % kGrounds.size()]);
    const bool large = out.textHeight >= 80;
    out.text = QString::fromLatin1(large ? kShortTexts[size_t(i) % kShortTexts.size()]
                                         : kLongTexts[size_t(i) % kLongTexts.size()]);
    const int w = i % 2 == 0 ? 1600 : 1280;
    const int h = w * 3 / 4;
    // i / 3 keeps one font for three photos in a row, so it meets each ground once before the next
    // font comes.
    const Coverage text = rasterised(out.text, kFontFiles[size_t(i / 3) % kFontFiles.size()], out.textHeight);

    // The ground and what the text is drawn on: a plate on a wall or
    // against the sky, or the wall or paper itself.
    static const Rgb walls[] = {{236, 228, 210}, {205, 218, 200}, {190, 200, 214}, {214, 170, 140},
                                {226, 226, 222}, {170, 180, 168}, {240, 214, 170}};
    static const Rgb skies[] = {{92, 146, 214}, {120, 170, 226}, {150, 176, 200}};
    Rgb ground{}, horizon{};
    bool plate = true;
    if (out.ground == QLatin1String("wall")) {
        ground = around(rng, walls[rng.bounded(int(std::size(walls)))], 8);
        plate = rng.bounded(3) != 0;
    } else if (out.ground == QLatin1String("paper")) {
        ground = around(rng, {244, 240, 230}, 6);
        plate = false;
    } else {
        ground = around(rng, skies[rng.bounded(int(std::size(skies)))], 10);
        horizon = around(rng, {222, 232, 240}, 8);
    }
    // Without a plate this stays false, so text straight on a wall or paper gets dark or coloured
    // ink.
    const bool darkPlate = plate && rng.bounded(3) == 0;
    const Rgb board = darkPlate ? around(rng, {40, 52, 60}, 20) : around(rng, {246, 246, 240}, 8);
    Rgb ink = darkPlate ? around(rng, {240, 236, 220}, 12) : around(rng, {28, 30, 36}, 20);
    if (!darkPlate && rng.bounded(3) == 0)
        ink = rng.bounded(2) ? Rgb{150, 30, 30} : Rgb{25, 50, 120};

    const double margin = std::max(14.0, out.textHeight * 0.7);
    const double pw = text.w + 2 * margin, ph = text.h + 2 * margin;
    // Shrinks a sign that would take more than 0.8 of the width or height. If pw is 2000 on a 1600
    // wide picture, fit is 1280 / 2000 = 0.64, and a text height of 150 is reported as 96. The
    // coverage map keeps its full size and is sampled more coarsely.
    const double fit = std::min({1.0, 0.8 * w / pw, 0.8 * h / ph});
    if (fit < 1.0)
        out.textHeight = int(std::lround(out.textHeight * fit));
    // Turned 2 to 6 degrees either way, sheared a little.
    const double angle = (2.0 + 4.0 * rng.generateDouble()) * (rng.bounded(2) ? 1 : -1) * M_PI / 180.0;
    const double shear = (rng.generateDouble() - 0.5) * 0.08;
    const double halfW = pw * fit / 2, halfH = ph * fit / 2;
    // Half the diagonal is the farthest a corner gets from the centre at any turn.
    const double reach = std::hypot(halfW, halfH);
    const double cx = std::min(w - reach, std::max(reach, w * (0.3 + 0.4 * rng.generateDouble())));
    // For a big sign reach can exceed h / 2, leaving no valid range; std::clamp is undefined
    // there, while here h - reach wins.
    const double cy = std::min(h - reach, std::max(reach, h * (0.3 + 0.4 * rng.generateDouble())));
    const double ca = std::cos(angle), sa = std::sin(angle);
    // Zero means no rim. Otherwise the rim lies between one and two border widths inside the edge:
    // height 150 gives margin 105 and a rim from 15 to 30.
    const double border = plate && rng.bounded(2) ? std::max(2.0, margin / 7) : 0.0;
    // The wall's or paper's faint unevenness, the light's fall across the picture.
    const double waveX = 2 * M_PI / (w * (0.6 + rng.generateDouble())), waveY = 2 * M_PI / (h * (0.6 + rng.generateDouble()));
    const double wavePhase = rng.generateDouble() * 2 * M_PI;
    const double fall = 0.04 + rng.generateDouble() * 0.08;
    const double fallAngle = rng.generateDouble() * 2 * M_PI;

    Planes photo(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Rgb here = ground;
            if (out.ground == QLatin1String("sky")) {
                const float t = float(y) / float(h);
                here = {ground.r + (horizon.r - ground.r) * t, ground.g + (horizon.g - ground.g) * t,
                        ground.b + (horizon.b - ground.b) * t};
            }
            const float uneven = 1.0f + 0.02f * float(std::sin(x * waveX + wavePhase) * std::cos(y * waveY));
            // Into the sign's own coordinates: unturned, unsheared, unscaled.
            const double dx = x - cx, dy = y - cy;
            // Going from picture to sign gives each pixel a value without holes. v comes first
            // because u's shear needs it, and both are still measured from the centre, so the
            // shear leaves the centre in place.
            double v = (-sa * dx + ca * dy) / fit;
            double u = (ca * dx + sa * dy) / fit - shear * v;
            u += pw / 2;
            v += ph / 2;
            // Distance to the nearest edge, softened over one unit: 0.5 outside gives 0, on the
            // edge 0.5, and 0.5 inside gives 1.
            const double inside = std::clamp(std::min({u, pw - u, v, ph - v}) + 0.5, 0.0, 1.0);
            const float onPlate = plate ? float(inside) : 0.0f;
            const double edge = std::min({u, pw - u, v, ph - v});
            const float rim = border > 0 && edge > border && edge < 2 * border ? 1.0f : 0.0f;
            const float letter = inside > 0 ? text.at(u - margin, v - margin) : 0.0f;
            const double light = 1.0 + fall * ((double(x) / w - 0.5) * std::cos(fallAngle) + (double(y) / h - 0.5) * std::sin(fallAngle));
            for (int k = 0; k < 3; ++k) {
                // Order matters: plate covers ground, then rim and letters cover both. Unevenness
                // touches only the ground, while the light below scales everything, ink included.
                float value = here[k] * uneven * (1 - onPlate) + board[k] * onPlate;
                value = value * (1 - rim) + ink[k] * rim;
                value = value * (1 - letter) + ink[k] * letter;
                photo.c[k][size_t(y) * size_t(w) + size_t(x)] = float(value * light);
            }
        }
    blur(photo, 0.6 + 0.7 * rng.generateDouble());
    const double sigma = 1.5 + 2.0 * rng.generateDouble();
    QImage image(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < w; ++x) {
            // One draw shared by the three channels makes brightness grain; the smaller draw per
            // channel adds slight colour grain.
            const double shared = gaussian(rng) * sigma * 0.6;
            for (int k = 0; k < 3; ++k) {
                const double v = photo.c[k][size_t(y) * size_t(w) + size_t(x)] + shared + gaussian(rng) * sigma * 0.5;
                // Without the clamp, 256 would wrap to 0 and leave black specks in bright areas.
                row[3 * x + k] = uchar(std::clamp(int(std::lround(v)), 0, 255));
            }
        }
    }
    QBuffer buffer(&out.jpeg);
    buffer.open(QIODevice::WriteOnly);
    // Quality runs from 82 to 91.
    image.save(&buffer, "JPEG", 82 + int(rng.bounded(10)));
    return out;
}

} // namespace kovi::bench
