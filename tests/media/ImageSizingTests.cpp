// The size rules of card, detail and stored thumbnail images.
#include "media/ImageSizing.h"

#include <gtest/gtest.h>

using namespace kovi::media;

TEST(ImageSizingTest, CardSizeAndTallCrop)
{
    struct Case {
        double w, h;
        int size;
        bool tall;
    };
    const Case cases[] = {
        {1000, 5000, 3500, true},   // tall: decoded at 3500, cropped to 2:1
        {1000, 2000, 700, false},   // exactly 2:1 is not tall
        {1000, 2001, 1401, true},   // just over 2:1
        {1000, 20000, 10954, true}, // area cap of 6 million pixels
        {4000, 3000, 700, false},
        {3000, 500, 700, false},    // wide images are never cropped
        {0, 0, 700, false},         // unknown size
        {100, 1000, 1000, true},    // never more than the image itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const TallThumbnailSize s = tallThumbnailPixelSize(c.w, c.h);
        EXPECT_EQ(s.maxPixelSize, c.size);
        EXPECT_EQ(s.cropRatio.has_value(), c.tall);
        if (c.tall) {
            EXPECT_EQ(*s.cropRatio, 2.0);
        }
    }
}

TEST(ImageSizingTest, DetailSizeAndCaps)
{
    struct Case {
        int w, h, size;
    };
    const Case cases[] = {
        {3000, 2000, 2400},
        {800, 600, 800},       // never enlarged
        {20000, 2000, 14000},  // long images keep their short side near 1400
        {2000, 22000, 14832},  // area cap of 20 million pixels
        {5000, 100000, 16384}, // longest side cap
        {0, 0, 2400},          // unknown size
        {-5, 100, 2400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        EXPECT_EQ(detailPixelSize(c.w, c.h), c.size);
    }
}

TEST(ImageSizingTest, StoredThumbnailSize)
{
    struct Case {
        double w, h;
        int size;
    };
    const Case cases[] = {
        {4000, 3000, 1024},
        {800, 600, 800},
        {10000, 10000, 1024},
        {3000, 1000, 1500},
        {6000, 1000, 3000},
        {20000, 1000, 7071}, // area cap of 2.5 million pixels
        {0, 0, 1024},        // unknown size
        {1000.9, 3000.7, 1500}, // real sizes are truncated first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        EXPECT_EQ(thumbnailPixelSizeForImage(c.w, c.h), c.size);
    }
}

TEST(ImageSizingTest, RoundsHalvesAwayFromZero)
{
    EXPECT_EQ(roundHalfAway(2.5), 3);
    EXPECT_EQ(roundHalfAway(-2.5), -3);
    EXPECT_EQ(roundHalfAway(2.49), 2);
}
