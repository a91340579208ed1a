// The micro preview comes blurred, so that the card draws it without an effect.
#include "media/ImageSizing.h"
#include "media/MicroPreview.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace kovi::media;

namespace {

// Black on the left half, white on the right.
QImage halves(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, x < width / 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    return image;
}

} // namespace

TEST(MicroPreview, AnEdgeIsBlurredAndTheRestKeepsItsColour)
{
    const QImage soft = softenedMicro(halves(28, 20));
    ASSERT_EQ(soft.size(), QSize(28, 20));
    for (int y : {0, 10, 19}) {
        SCOPED_TRACE(y);
        EXPECT_EQ(qRed(soft.pixel(0, y)), 0);   // far from the edge, at the image's border too
        EXPECT_EQ(qRed(soft.pixel(27, y)), 255);
        const int left = qRed(soft.pixel(13, y)), right = qRed(soft.pixel(14, y));
        EXPECT_GT(left, 0);
        EXPECT_LT(right, 255);
        EXPECT_LT(left, right);
        EXPECT_EQ(qAlpha(soft.pixel(13, y)), 255);
    }
    EXPECT_TRUE(softenedMicro(QImage()).isNull());
}

TEST(MicroPreview, AStoredPreviewIsBroughtToTheMicroSize)
{
    const struct {
        QSize preview;
        QSize micro;
    } cases[] = {
        {{200, 100}, {kMicroPixelSize, kMicroPixelSize / 2}},
        {{48, 64}, {21, kMicroPixelSize}},
        {{20, 10}, {20, 10}}, // already small: kept at its size
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preview.width());
        EXPECT_EQ(microFromPreview(halves(c.preview.width(), c.preview.height())).size(), c.micro);
    }
    EXPECT_TRUE(microFromPreview(QImage()).isNull());
}
