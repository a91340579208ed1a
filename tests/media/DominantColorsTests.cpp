// Colour words and palettes on synthetic pixels and small image files.
#include "media/DominantColors.h"
#include "tags/ColorWords.h"

#include "Fixtures.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

using namespace kovi::media;
using Px = DominantColors::Pixel;

namespace {
// Checks how DominantColors turns pixels into colour words, summary tags and a palette of hex
// values. Some tests write small images to a temporary directory and go through the file reader,
// covering transparency, orientation and size. The others pass pixel lists straight to the word,
// tag and palette functions, where exact counts and distances decide the result. The helper here
// makes a list of equal pixels.
std::vector<Px> uniform(Px p, int n = 64) { return std::vector<Px>(size_t(n), p); }
} // namespace

TEST(DominantColorsTest, UniformImagesFromFiles)
{
    kovi::test::TempRoot root;
    struct Case {
        QColor color;
        QStringList tags;
        QString palette;
    };
    const Case cases[] = {
        {QColor(128, 128, 128), {"gray", "black and white"}, "#808080"},
        {QColor(255, 0, 0), {"red", "colorful"}, "#FF0000"},
        {QColor(0, 0, 0), {"black", "black and white", "dark"}, "#000000"},
        {QColor(255, 255, 255), {"white", "black and white", "light"}, "#FFFFFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.color.name().toStdString());
        // The colour's name without its leading # becomes the file name, for example 808080.png,
        // so each case writes its own file.
        const QString path = test::writeSolid(root.file(c.color.name().mid(1) + ".png"), 200, 100, c.color);
        const auto analysis = DominantColors::analyze(path);
        EXPECT_EQ(analysis.tags, c.tags);
        EXPECT_EQ(analysis.palette, QStringList{c.palette});
    }
}

TEST(DominantColorsTest, TransparentPixelsAreSkippedAndPremultiplied)
{
    kovi::test::TempRoot root;
    QImage image(4, 1, QImage::Format_RGBA8888);
    image.setPixelColor(0, 0, QColor(255, 0, 0, 16)); // skipped
    image.setPixelColor(1, 0, QColor(255, 0, 0, 17)); // counted as (17, 0, 0)
    image.setPixelColor(2, 0, QColor(0, 0, 255, 255));
    image.setPixelColor(3, 0, QColor(255, 0, 0, 128)); // about (128, 0, 0)
    const QString path = test::writeImage(root.file("alpha.png"), image);
    const auto px = DominantColors::pixels(path, 64);
    ASSERT_TRUE(px.has_value());
    // Four pixels minus the skipped one leaves three, so a limit of 64 does not enlarge a smaller
    // image. The check must stop the test, as the entries are indexed next.
    ASSERT_EQ(px->size(), 3u);
    EXPECT_EQ((*px)[0], (Px{17, 0, 0}));
    EXPECT_EQ((*px)[1], (Px{0, 0, 255}));
    EXPECT_EQ((*px)[2], (Px{128, 0, 0}));

    // Wholly transparent: an empty list, and an empty analysis.
    const QString clear = test::writeSolid(root.file("clear.png"), 8, 8, QColor(0, 255, 0, 10));
    const auto none = DominantColors::pixels(clear, 64);
    // Present but empty means the image was read and had no pixel opaque enough; the unreadable
    // file below gives no value at all.
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(DominantColors::analyze(clear), DominantColors::Analysis{});

    // Unreadable: absent.
    EXPECT_FALSE(DominantColors::pixels(root.write("not-an-image.png", "hello"), 64).has_value());
}

TEST(DominantColorsTest, ReadsAtTheRequestedSizeUpright)
{
    kovi::test::TempRoot root;
    // Stored 400 × 100 with the orientation "rotate 90° clockwise": upright it is 100 × 400.
    const QString path = test::writeOrientedJPEG(root.file("o.jpg"), 400, 100, 6);
    const auto px = DominantColors::pixels(path, 64);
    ASSERT_TRUE(px.has_value());
    // The limit applies to the longer side: 100 × 400 shrinks to 16 × 64, which is 1024 pixels.
    EXPECT_EQ(px->size(), 16u * 64u);
    // The stored left half (red) becomes the top half.
    EXPECT_GT(px->front().r, 200);
    // The last pixel lies at the bottom right, in the stored right half. JPEG is lossy, so the
    // test uses bounds instead of exact values.
    EXPECT_GT(px->back().b, 200);
}

TEST(DominantColorsTest, ColourWordRules)
{
    struct Case {
        int r, g, b;
        const char* word;
    };
    // Hue alone does not decide the word. Orange (230, 120, 20) and beige (250, 200, 160) have
    // hues of about 29 and 27 degrees, but their lightness is about 0.49 and 0.80.
    const Case cases[] = {
        {100, 40, 30, "brown"},   // dark warm beats red
        {200, 180, 60, "gold"},
        {240, 230, 140, "yellow"}, // too light for gold
        {20, 20, 20, "black"},
        {240, 240, 240, "white"},
        {120, 125, 120, "gray"},
        {40, 5, 5, "black"},      // saturated but very dark
        {230, 30, 30, "red"},
        {250, 200, 160, "beige"},
        {230, 120, 20, "orange"},
        {40, 200, 60, "green"},
        {30, 190, 190, "teal"},
        {30, 80, 220, "blue"},
        {130, 40, 200, "purple"},
        {230, 60, 160, "pink"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(DominantColors::colorWord(c.r, c.g, c.b), QString::fromLatin1(c.word));
    }
    // Worked by hand: the channels span 100 to 30, so hue is 60 × (40 − 30) / 70 = 8.57 degrees
    // and lightness is (100 + 30) / 2 / 255 = 0.255.
    const auto hsl = DominantColors::hsl(100, 40, 30);
    EXPECT_NEAR(hsl.h, 8.57, 0.01);
    EXPECT_NEAR(hsl.l, 0.255, 0.001);
}

TEST(DominantColorsTest, TagsKeepTheLimitThenSummaryWords)
{
    std::vector<Px> px;
    for (Px p : {Px{230, 30, 30}, Px{40, 200, 60}, Px{30, 80, 220}, Px{130, 40, 200}, Px{230, 120, 20}})
        px.insert(px.end(), 20, p);
    QStringList tags = DominantColors::colorTags(px, 3);
    // Five equally common colours are cut to the limit of three; the summary word is added on top
    // and does not count towards it.
    ASSERT_EQ(tags.size(), 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(DominantColors::colorWords().mid(0, 14).contains(tags[i])) << tags[i].toStdString();
    EXPECT_EQ(tags[3], "colorful");
    // removeDuplicates() returns how many entries it removed, so 0 means the tags were already
    // distinct.
    EXPECT_EQ(tags.removeDuplicates(), 0);
}

TEST(DominantColorsTest, PaletteSeparatesColoursByMoreThan48)
{
    // 16 per channel apart: the same colour.
    std::vector<Px> near = uniform({100, 100, 100}, 50);
    // 100 and 116 differ in their top four bits, so these are two cells; they merge because 16 +
    // 16 + 16 = 48 is not more than 48.
    near.insert(near.end(), 10, Px{116, 116, 116});
    EXPECT_EQ(DominantColors::palette(near, 5).size(), 1);

    // 49 apart: both appear, the larger cell first.
    std::vector<Px> far = uniform({100, 100, 100}, 50);
    // One more step in red gives 17 + 16 + 16 = 49, just over the threshold.
    far.insert(far.end(), 10, Px{117, 116, 116});
    EXPECT_EQ(DominantColors::palette(far, 5), (QStringList{"#646464", "#757474"}));

    // The count limits the list.
    std::vector<Px> many;
    // Any two of these eight colours are more than 48 apart, so only the requested count cuts the
    // list to five.
    for (int i = 0; i < 8; ++i)
        many.insert(many.end(), 5, Px{i * 32, 255 - i * 32, (i * 80) % 256});
    EXPECT_EQ(DominantColors::palette(many, 5).size(), 5);
}

// The palette shows a real pixel of the cell, not its average: the two grays have no saturation,
// so they lose although one comes first.
TEST(DominantColorsTest, PaletteShowsTheFirstMostSaturatedPixelOfACell)
{
    // All in one cell (top four bits 0x6, 0x6, 0x6 → differ only in the low bits).
    const std::vector<Px> px = {{100, 100, 100}, {110, 96, 96}, {96, 110, 96}, {101, 101, 101}};
    // (110, 96, 96) and (96, 110, 96) are equally saturated: the first wins.
    EXPECT_EQ(DominantColors::palette(px, 5), QStringList{"#6E6060"});
}

TEST(DominantColorsTest, ColourWordsListIsShared)
{
    const QStringList& words = DominantColors::colorWords();
    ASSERT_EQ(words.size(), 18);
    EXPECT_EQ(words.first(), "black");
    EXPECT_EQ(words.last(), "light");
    // The check runs one way: each word here must be in the shared list, which may hold others.
    for (const QString& w : words)
        EXPECT_TRUE(kovi::colorWords().contains(w));
    EXPECT_FALSE(kovi::colorWords().contains("sky"));
}
