// The batch repairs: which clips they select (the byte thresholds, PNG
// opacity, empty file names) and what they write.
#include "SyncFixture.h"
#include "media/ImageEncoders.h"
#include "sync/MediaRepairs.h"

namespace kovi::sync::test {

namespace {

class MediaRepairsTest : public SyncStoreTest {
protected:
    // Made on first use, since the controller's container is there only after SetUp, and then kept
    // for the rest of the test.
    MediaRepairs& repairs()
    {
        if (!m_repairs)
            m_repairs = std::make_unique<MediaRepairs>(controller->container());
        return *m_repairs;
    }
    void TearDown() override
    {
        // The repairs work on the controller's container, so they go before the base fixture does.
        m_repairs.reset();
        SyncStoreTest::TearDown();
    }
    std::unique_ptr<MediaRepairs> m_repairs;
};

TEST_F(MediaRepairsTest, BackfillsMakePreviewsAndThumbnailsForClipsWithFiles)
{
    image(QStringLiteral("a.jpg"), 300, 200);
    image(QStringLiteral("b.png"), 200, 200, true);
    store::Clip* a = newClip(QStringLiteral("a"), QStringLiteral("a.jpg"));
    store::Clip* b = newClip(QStringLiteral("b"), QStringLiteral("b.png"));
    store::Clip* empty = newClip(QStringLiteral("empty"), QString());
    store::Clip* missing = newClip(QStringLiteral("missing"), QStringLiteral("gone.jpg"));
    save();

    EXPECT_EQ(MediaRepairs::countClipsMissingAsset(ctx()), 4) << "an empty file name counts too";
    // The argument does not cap the total: with 1, both clips that have a file are still handled.
    EXPECT_EQ(await(repairs().backfillMissingPreviews(1)), 2);
    EXPECT_EQ(await(repairs().backfillMissingAssets(25)), 2);
    // Of the four counted before, a and b now have thumbnails. The clip without a name and the one
    // whose file is gone remain.
    EXPECT_EQ(MediaRepairs::countClipsMissingAsset(ctx()), 2);
    for (store::Clip* clip : {a, b}) {
        ctx().refresh(clip, false);
        ASSERT_TRUE(clip->previewData());
        const auto size = media::imageDataPixelSize(*clip->previewData());
        ASSERT_TRUE(size);
        // The longer side is pinned to 48 pixels for both shapes, 300 by 200 and 200 by 200.
        EXPECT_EQ(std::max(size->width(), size->height()), 48);
        EXPECT_FALSE(thumbnailOf(clip).isEmpty());
    }
    EXPECT_TRUE(thumbnailOf(b).startsWith("\x89PNG")) << "transparency keeps PNG";
    EXPECT_TRUE(thumbnailOf(a).startsWith("\xff\xd8")) << "opaque becomes JPEG";
    EXPECT_FALSE(empty->previewData());
    EXPECT_FALSE(missing->previewData());
    // The two clips that remain are still selected by the count, yet the repair has to end and
    // report 0 instead of trying them without end.
    EXPECT_EQ(await(repairs().backfillMissingAssets(25)), 0) << "nothing left that can be made";
}

TEST_F(MediaRepairsTest, FatAssetsAboveTheThresholdAreMadeAgainFromTheFile)
{
    image(QStringLiteral("big.jpg"), 1600, 1200);
    // The filler is no image at all, so a valid thumbnail can come only from the file. Exactly at
    // the threshold the clip is left alone; one byte more selects it.
    store::Clip* atLimit = clipWithAsset(QStringLiteral("big.jpg"), QByteArray(MediaRepairs::kFatAssetBytes, 'x'));
    store::Clip* over = clipWithAsset(QStringLiteral("big.jpg"), QByteArray(MediaRepairs::kFatAssetBytes + 1, 'x'));
    store::Clip* noFile = clipWithAsset(QStringLiteral("gone.jpg"), QByteArray(MediaRepairs::kFatAssetBytes + 1, 'x'));
    save();

    // Two clips are over the threshold, but one of them has no file, so one is remade.
    EXPECT_EQ(await(repairs().regenerateFatAssets(25)), 1);
    EXPECT_EQ(thumbnailOf(atLimit).size(), MediaRepairs::kFatAssetBytes);
    const QByteArray remade = thumbnailOf(over);
    EXPECT_TRUE(remade.startsWith("\xff\xd8"));
    // The new thumbnail has to fall below the threshold, or the next run would select the clip
    // again.
    EXPECT_LT(remade.size(), MediaRepairs::kFatAssetBytes);
    EXPECT_EQ(thumbnailOf(noFile).size(), MediaRepairs::kFatAssetBytes + 1) << "a missing file keeps the old thumbnail";
}

TEST_F(MediaRepairsTest, OpaquePngThumbnailsAboveTheThresholdBecomeJpegOfTheSameSize)
{
    const QImage opaque = noise(320, 320, false);
    QImage translucent = noise(320, 320, true);
    // Alpha 254 of 255 is the smallest step away from opaque in 8 bits, so the opacity check must
    // look at exact pixel values.
    translucent.setPixelColor(5, 5, QColor(1, 2, 3, 254));
    const QByteArray opaquePng = encoded(opaque, "PNG");
    // If the noise compressed to less than the threshold, the clip would be passed over for its
    // size and the test would say nothing about opacity.
    ASSERT_GT(opaquePng.size(), MediaRepairs::kOpaquePngBytes);
    // The same picture padded after its end to sit on either side of the threshold.
    QByteArray small = encoded(noise(200, 200, false), "PNG");
    // The padding below is the threshold minus this size, which must not be negative.
    ASSERT_LT(small.size(), MediaRepairs::kOpaquePngBytes);
    // A PNG ends with its own end chunk, so zeros after it change the byte count and leave the
    // picture readable.
    const QByteArray atLimit = small + QByteArray(MediaRepairs::kOpaquePngBytes - small.size(), '\0');
    const QByteArray overLimit = small + QByteArray(MediaRepairs::kOpaquePngBytes + 1 - small.size(), '\0');
    const QByteArray jpeg = encoded(opaque, "JPEG") + QByteArray(400'000, '\0');

    // These clips have no file name, so the new JPEG can be made only from the stored thumbnail
    // itself.
    store::Clip* a = clipWithAsset(QString(), opaquePng);
    store::Clip* b = clipWithAsset(QString(), encoded(translucent, "PNG"));
    store::Clip* c = clipWithAsset(QString(), atLimit);
    store::Clip* d = clipWithAsset(QString(), overLimit);
    store::Clip* e = clipWithAsset(QString(), jpeg);
    save();

    // The opaque PNG and the one a byte over the limit are rewritten. The translucent one is large
    // enough to be examined but does not count.
    EXPECT_EQ(await(repairs().regenerateOpaquePngThumbs(2)), 2);
    const QByteArray rewritten = thumbnailOf(a);
    ASSERT_TRUE(rewritten.startsWith("\xff\xd8"));
    EXPECT_EQ(media::imageDataPixelSize(rewritten), std::optional<QSizeF>(QSizeF(320, 320)));
    EXPECT_TRUE(thumbnailOf(b).startsWith("\x89PNG")) << "one translucent pixel keeps PNG";
    EXPECT_EQ(thumbnailOf(c), atLimit);
    EXPECT_TRUE(thumbnailOf(d).startsWith("\xff\xd8")) << "one byte over is examined";
    // Compared byte for byte, padding included, so even a harmless re-encoding of the JPEG would
    // show up here.
    EXPECT_EQ(thumbnailOf(e), jpeg);
}

} // namespace
} // namespace kovi::sync::test
