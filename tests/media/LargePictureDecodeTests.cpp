// Pictures beyond the largest photographs whose loaders would hold them
// whole (interlaced PNGs, GIFs) are read row by row and averaged down: the
// result is the picture, upright and in place, and the decode is charged
// about what its result holds, not the picture's size.
#include "media/ImageDecoding.h"
#include "media/Vips.h"

#include "support/LargePictures.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

using namespace kovi::media;

namespace {

// Four quadrants: red, green / blue, and white or (in the GIFs) transparent.
const QColor kQuadrants[4] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(255, 255, 255)};

// Bit 0 of the result stands for the right half, bit 1 for the lower half. With an odd size the
// middle column or row goes to the right or lower half: at width 5003 the split is at 2501.
int quadrant(int x, int y, int width, int height) { return (y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0); }

struct LargeCase {
    const char* name;
    const char* suffix;
    bool interlaced;
    int width, height;
};

class LargePictures : public ::testing::TestWithParam<LargeCase> {
protected:
    QString write(const LargeCase& c)
    {
        const QString path = root.file(QStringLiteral("picture.") + QLatin1String(c.suffix));
        const int w = c.width, h = c.height;
        bool ok = false;
        if (QLatin1String(c.suffix) == QLatin1String("png")) {
            ok = kovi::test::writePng(path, w, h, c.interlaced, [&](int y, uint16_t* rgba) {
                for (int x = 0; x < w; ++x) {
                    const QColor q = kQuadrants[quadrant(x, y, w, h)];
                    uint16_t* p = rgba + size_t(x) * 4;
                    // An 8-bit channel times 257 fills the 16-bit range exactly, as 255 × 257 =
                    // 65535.
                    p[0] = uint16_t(q.red() * 257);
                    p[1] = uint16_t(q.green() * 257);
                    p[2] = uint16_t(q.blue() * 257);
                    p[3] = 65535;
                }
            });
        } else {
            // The quadrant number doubles as the palette index; entry 3 is fully transparent here,
            // where the PNGs have white.
            ok = kovi::test::writeGif(path, w, h, c.interlaced,
                                      {kQuadrants[0], kQuadrants[1], kQuadrants[2], QColor(0, 0, 0, 0)},
                                      [&](int y, uint8_t* indices) {
                                          for (int x = 0; x < w; ++x)
                                              indices[x] = uint8_t(quadrant(x, y, w, h));
                                      });
        }
        // ASSERT_TRUE needs a function that returns void, so a failed write is recorded here and
        // the header check in the test stops the run.
        EXPECT_TRUE(ok);
        return path;
    }

    kovi::test::TempRoot root;
};

TEST_P(LargePictures, AreAveragedDownInPlaceAndChargedForTheirResult)
{
    const LargeCase& c = GetParam();
    const QString path = write(c);
    const auto header = readHeader(path);
    ASSERT_TRUE(header);
    ASSERT_EQ(header->width, c.width);
    // The flag is expected just for PNG: an interlaced GIF reports false like a plain one.
    EXPECT_EQ(header->interlaced, c.interlaced && QLatin1String(c.suffix) == QLatin1String("png"));

    const int side = 600;
    const qint64 wholeBytes = qint64(c.width) * c.height * 4;
    // For 6000 × 4200 the whole picture takes 100,800,000 bytes at four a pixel, so the charge
    // must stay below 25,200,000; the 600 × 420 result holds about 1,008,000.
    EXPECT_LT(decodeCost(*header, side) * 4, wholeBytes) << "charged as if held whole";

    const QImage image = decodeThumbnail(path, side);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), side);
    // Integer division cuts 600 × 5001 / 5003 to 599 where rounding gives 600, hence the margin of
    // one.
    EXPECT_NEAR(image.height(), side * c.height / c.width, 1);
    const bool gif = QLatin1String(c.suffix) == QLatin1String("gif");
    for (int q = 0; q < 4; ++q) {
        // The middle of each quadrant, such as (450, 315) for the last one of 600 × 420, lies far
        // from the borders, where averaging mixes neighbouring colours.
        const int x = (q % 2 ? 3 : 1) * image.width() / 4, y = (q / 2 ? 3 : 1) * image.height() / 4;
        const QColor got = image.pixelColor(x, y);
        // Under zero alpha the colour is not visible, so alpha alone is compared.
        if (gif && q == 3) {
            EXPECT_EQ(got.alpha(), 0) << "quadrant " << q;
            continue;
        }
        EXPECT_NEAR(got.red(), kQuadrants[q].red(), 3) << "quadrant " << q;
        EXPECT_NEAR(got.green(), kQuadrants[q].green(), 3) << "quadrant " << q;
        EXPECT_NEAR(got.blue(), kQuadrants[q].blue(), 3) << "quadrant " << q;
        EXPECT_EQ(got.alpha(), 255) << "quadrant " << q;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, LargePictures,
                         ::testing::Values(LargeCase{"InterlacedPng", "png", true, 6000, 4200},
                                           LargeCase{"Png", "png", false, 6000, 4200},
                                           LargeCase{"Gif", "gif", false, 7000, 4000},
                                           LargeCase{"InterlacedGif", "gif", true, 7000, 4000},
                                           // An odd size: the last cells are partial.
                                           LargeCase{"OddInterlacedPng", "png", true, 5003, 5001}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
