// Count and cost limits of the image caches.
#include "media/ImageCache.h"

#include <gtest/gtest.h>

using namespace kovi::media;

namespace {
QImage image(int w = 2, int h = 2)
{
    QImage i(w, h, QImage::Format_RGB888);
    i.fill(Qt::red);
    return i;
}
} // namespace

TEST(ImageCacheTest, DropsLeastRecentlyUsedOverCountLimit)
{
    ImageCache cache(3, 0);
    cache.setObject("a", image(), 1);
    cache.setObject("b", image(), 1);
    cache.setObject("c", image(), 1);
    EXPECT_FALSE(cache.object("a").isNull()); // a is now the most recent
    cache.setObject("d", image(), 1);
    EXPECT_EQ(cache.count(), 3);
    EXPECT_FALSE(cache.contains("b"));
    EXPECT_TRUE(cache.contains("a"));
    EXPECT_TRUE(cache.contains("c"));
    EXPECT_TRUE(cache.contains("d"));
}

TEST(ImageCacheTest, DropsEntriesOverCostLimit)
{
    ImageCache cache(0, 100);
    cache.setObject("a", image(), 40);
    cache.setObject("b", image(), 40);
    EXPECT_EQ(cache.totalCost(), 80);
    cache.setObject("c", image(), 40);
    EXPECT_EQ(cache.totalCost(), 80);
    EXPECT_FALSE(cache.contains("a"));
    // Replacing an entry counts its new cost only.
    cache.setObject("c", image(), 10);
    EXPECT_EQ(cache.totalCost(), 50);
    // An entry dearer than the whole budget does not stay.
    cache.setObject("huge", image(), 101);
    EXPECT_FALSE(cache.contains("huge"));
    EXPECT_LE(cache.totalCost(), 100);
}

TEST(ImageCacheTest, UnlimitedCacheKeepsEverythingUntilRemoved)
{
    ImageCache cache;
    for (int i = 0; i < 2000; ++i)
        cache.setObject(QString::number(i), image(), 1'000'000);
    EXPECT_EQ(cache.count(), 2000);
    cache.removeObject("7");
    EXPECT_FALSE(cache.contains("7"));
    EXPECT_EQ(cache.count(), 1999);
    cache.removeAll();
    EXPECT_EQ(cache.count(), 0);
    EXPECT_EQ(cache.totalCost(), 0);
}
