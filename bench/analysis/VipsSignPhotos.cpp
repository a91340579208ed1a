// libvips first: its GLib headers name a member "signals", which Qt's
// headers define as a keyword.
#include <vips/vips8>

#include "VipsSignPhotos.h"

#include "media/Vips.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kovi::bench {

using vips::VImage;

namespace {

// Every few photos runs through these in turn, so that each group is filled
// evenly; the rest (colours, angles, places) is drawn at random.
constexpr std::array kHeights{20, 26, 32, 40, 48, 56, 64, 80, 100, 120, 150};
constexpr std::array kBackgrounds{"blotches", "cells", "grain", "stripes"};
constexpr std::array kFonts{"DejaVu Sans Bold Oblique", "DejaVu Serif Condensed Bold", "DejaVu Serif Italic",
                            "DejaVu Sans Condensed Oblique"};
// Signs 80 pixels and taller take one of these single lines, smaller ones a two-line text. libvips
// reads the text as Pango markup, so an entry with & or < would need escaping.
constexpr std::array kShortTexts{"BAKERY", "Open Late", "EXIT", "Gallery", "Flowers", "HOTEL",
                                 "Pharmacy", "Books", "Garage", "Tickets", "Harbour", "Cinema"};
constexpr std::array kLongTexts{
    "Public garden\nGates close at dusk", "Second hand books\nBought and sold", "Station Road\nCity centre",
    "Fresh fish daily\nLocal catch",       "Dentist\nFirst floor",              "Car wash\nOpen Sunday",
    "Lost property\nAsk inside",           "Wooden toys\nHand made",            "Walking trail\nRiver path",
    "Ice cream\nWaffles and cones",        "Town hall\nVisitors welcome",       "Bus stop\nNight service",
};

// A value from 0 to 1 everywhere.
VImage normalised(const VImage& in)
{
    const double low = in.min();
    const double high = in.max();
    // The floor of 1e-6 keeps a flat image, where high equals low, from dividing by zero; it comes
    // out as 0 everywhere.
    return (in - low) / std::max(1e-6, high - low);
}

// Between two colours by t (0…1).
VImage tinted(const VImage& t, const std::vector<double>& from, const std::vector<double>& to)
{
    // Each band becomes t * a + b: going from 100 to 200 gives a = 100 and b = 100, so t = 0.5
    // lands on 150.
    std::vector<double> a(3), b(3);
    for (int i = 0; i < 3; ++i) {
        a[size_t(i)] = to[size_t(i)] - from[size_t(i)];
        b[size_t(i)] = from[size_t(i)];
    }
    return VImage::bandjoin({t, t, t}).linear(a, b).copy(
        VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

std::vector<double> colour(QRandomGenerator& rng, int low, int high)
{
    // bounded() leaves out its upper end, so 20 to 140 yields 20…139. The braces fix the order of
    // the three draws.
    return {double(low + rng.bounded(high - low)), double(low + rng.bounded(high - low)),
            double(low + rng.bounded(high - low))};
}

VImage texture(QRandomGenerator& rng, const QString& kind, int w, int h)
{
    // The noise operations take a seed of their own; drawing it from rng ties the texture to the
    // generator's state.
    const int seed = int(rng.bounded(1 << 30));
    VImage t;
    if (kind == QLatin1String("blotches"))
        t = VImage::perlin(w, h, VImage::option()->set("cell_size", 60 + rng.bounded(140))->set("seed", seed));
    else if (kind == QLatin1String("cells"))
        t = VImage::worley(w, h, VImage::option()->set("cell_size", 40 + rng.bounded(80))->set("seed", seed));
    else if (kind == QLatin1String("grain"))
        t = VImage::gaussnoise(w, h, VImage::option()->set("mean", 0.0)->set("sigma", 1.0)->set("seed", seed))
                .gaussblur(1.5);
    else
        t = VImage::sines(w, h, VImage::option()->set("hfreq", 0.5 + rng.bounded(30) / 10.0)->set("vfreq", 0.3));
    // The four kinds have different value ranges, so they are stretched to 0…1 before the colours
    // are mixed in.
    return tinted(normalised(t), colour(rng, 20, 140), colour(rng, 110, 250));
}

} // namespace

VipsSignPhotos::VipsSignPhotos(quint32 seed) : m_rng(seed) { media::ensureVips(); }

// The running index picks height, background, font and text, while m_rng supplies the rest. Each
// draw advances m_rng, so adding, removing or moving one changes this photo and those after it.
SignPhoto VipsSignPhotos::next()
{
    QRandomGenerator& rng = m_rng;
    const int i = m_index++;
    SignPhoto out;
    out.textHeight = kHeights[size_t(i) % kHeights.size()];
    out.background = QString::fromLatin1(kBackgrounds[size_t(i) % kBackgrounds.size()]);
    // Halving the index keeps font and background from moving in step: "blotches" comes at 0, 4, 8
    // and so meets fonts 0, 2, 0 instead of the first one only.
    const char* font = kFonts[size_t(i / 2) % kFonts.size()];
    const bool large = out.textHeight >= 80;
    out.text = QString::fromLatin1(large ? kShortTexts[size_t(i) % kShortTexts.size()]
                                         : kLongTexts[size_t(i) % kLongTexts.size()]);
    const int w = large ? 1600 : 1200;
    const int h = large ? 1100 : 800;

    // The sign: the text's coverage blends ink into the plate.
    const QByteArray description = QByteArray(font) + ' ' + QByteArray::number(out.textHeight);
    // At 72 dpi a point is one pixel, so the number at the end of the font description is the size
    // in pixels.
    const VImage coverage = VImage::text(out.text.toUtf8().constData(), VImage::option()
                                                                           ->set("font", description.constData())
                                                                           ->set("dpi", 72)
                                                                           ->set("align", VIPS_ALIGN_CENTRE));
    // The ranges keep ink and plate at least 111 levels apart in each channel: 200 against 89 on a
    // dark plate, 180 against 69 on a light one.
    const bool darkPlate = rng.bounded(2) == 1;
    const std::vector<double> plate = darkPlate ? colour(rng, 10, 90) : colour(rng, 180, 250);
    const std::vector<double> ink = darkPlate ? colour(rng, 200, 255) : colour(rng, 0, 70);
    const int margin = std::max(12, out.textHeight * 2 / 3);
    VImage sign = coverage.ifthenelse(ink, plate, VImage::option()->set("blend", true))
                      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    sign = sign.embed(margin, margin, sign.width() + 2 * margin, sign.height() + 2 * margin,
                      VImage::option()->set("extend", VIPS_EXTEND_BACKGROUND)->set("background", plate));
    // Opaque alpha goes on before the warp, whose background has alpha 0, so the corners the tilt
    // opens up let the texture show through.
    sign = sign.bandjoin_const({255});
    // Tilted: turned by up to 10 degrees and sheared as a plate seen from aside.
    const double angle = (rng.generateDouble() - 0.5) * 20.0 * M_PI / 180.0;
    const double shear = (rng.generateDouble() - 0.5) * 0.3;
    // Shrinks only. The factors 1.25 and 1.4 allow for the growth from turning and shearing: a
    // sign 1360 wide on a 1600 photo gets 0.85 * 1600 / 1700 = 0.8.
    const double fit = std::min({1.0, 0.85 * w / (sign.width() * 1.25), 0.85 * h / (sign.height() * 1.4)});
    const double c = std::cos(angle) * fit, s = std::sin(angle) * fit;
    // Shear first, then rotation, with the scale already in c and s: one matrix means the letters
    // are resampled once.
    sign = sign.affine({c, -s + shear * c, s, c + shear * s},
                       VImage::option()->set("interpolate", vips::VInterpolate::new_from_name("bicubic"))
                           ->set("background", std::vector<double>{0, 0, 0, 0}));
    // The recorded height follows the shrinking: 150 at a fit of 0.8 is reported as 120.
    if (fit < 1.0)
        out.textHeight = int(std::lround(out.textHeight * fit));

    VImage photo = texture(rng, out.background, w, h);
    // The size is that of the warped sign. The lower bound of 1 gives bounded() a valid range when
    // no room is left, which puts the sign at 0.
    const int x = rng.bounded(std::max(1, w - sign.width()));
    const int y = rng.bounded(std::max(1, h - sign.height()));
    photo = photo.bandjoin_const({255}).composite2(sign, VIPS_BLEND_MODE_OVER,
                                                   VImage::option()->set("x", x)->set("y", y));
    photo = photo.extract_band(0, VImage::option()->set("n", 3));
    // Light falling off across the picture, a camera's softness and noise.
    const VImage where = VImage::xyz(w, h);
    const double fall = 0.25 + rng.generateDouble() * 0.35;
    // Brightness is 1 at the top left, falls by fall towards the right and rises by half of it
    // towards the bottom: with 0.4 the top right gets 0.6 and the bottom left 1.2.
    const VImage light = where.extract_band(0) * (-fall / w) + where.extract_band(1) * (fall * 0.5 / h) + 1.0;
    photo = (photo * light).gaussblur(0.7 + rng.generateDouble() * 0.9);
    // Added after the blur, which would otherwise smooth it away. The single noise band goes to
    // all three channels alike, so it is grey.
    photo = photo + VImage::gaussnoise(w, h, VImage::option()->set("mean", 0.0)->set("sigma", 5.0)->set(
                                                 "seed", int(rng.bounded(1 << 30))));
    // The arithmetic above works in floating point and can leave 0…255; the cast clips such
    // values.
    photo = photo.cast(VIPS_FORMAT_UCHAR).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    VipsBlob* blob = photo.jpegsave_buffer(VImage::option()->set("Q", 84)->set("strip", true));
    size_t length = 0;
    const void* data = vips_blob_get(blob, &length);
    out.jpeg = QByteArray(static_cast<const char*>(data), qsizetype(length));
    // out.jpeg holds its own copy of the bytes by now, so the blob can be released.
    vips_area_unref(VIPS_AREA(blob));
    return out;
}

QByteArray withJpegDensity(QByteArray jpeg, int dpi)
{
    if (!jpeg.startsWith("\xFF\xD8"))
        return jpeg;
    // SOI, then an APP0 segment: marker, length 16, "JFIF\0", version 1.1,
    // units, the two densities and no preview.
    const bool hasJfif = jpeg.size() >= 20 && jpeg.mid(2, 2) == QByteArray("\xFF\xE0", 2)
        && jpeg.mid(6, 5) == QByteArray("JFIF\0", 5);
    // Goes straight after SOI, so the fixed offsets below hold for both cases. The explicit length
    // of 18 keeps the zero bytes in the literal.
    if (!hasJfif)
        jpeg.insert(2, QByteArray("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18));
    const int density = dpi > 0 ? std::min(dpi, 65535) : 1;
    jpeg[13] = char(dpi > 0 ? 1 : 0);
    // Horizontal density at 14, vertical at 16, high byte first: 300 is stored as 1 and 44.
    for (const int at : {14, 16}) {
        jpeg[at] = char(density >> 8);
        jpeg[at + 1] = char(density & 0xFF);
    }
    return jpeg;
}

} // namespace kovi::bench
