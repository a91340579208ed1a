// The image store: sources, sizes, caches, shared decodes and cancellation.
#include "media/ImageStore.h"
#include "platform/MemoryPressure.h"

#include "Fixtures.h"
#include "support/TempRoot.h"

#include <QBuffer>
#include <QFile>
#include <atomic>
#include <gtest/gtest.h>

using namespace kovi::media;
using kovi::media::test::awaitResult;

namespace {

QByteArray jpegBytes(int w, int h, QColor color)
{
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(color);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return out;
}

// Members are built in order and destroyed in reverse: the folder exists before the store takes
// its path, and it outlives the store. Each test gets a fresh pair, so none finds another's cached
// images.
class ImageStoreTest : public ::testing::Test {
protected:
    kovi::test::TempRoot root;
    ImageStore store{root.path()};

    // The row ends up in objectURI, the key under which the caches hold a clip's images. Tests
    // that need separate entries must pass different rows; the same row with another file name
    // could be answered from the old entry.
    ClipImageRef clip(const QString& row, std::optional<QString> fileName) const
    {
        ClipImageRef ref;
        ref.objectURI = "x-coredata://3C1E8A52-0000-4000-8000-000000000001/Clip/p" + row;
        ref.fileName = std::move(fileName);
        return ref;
    }
};

} // namespace

TEST_F(ImageStoreTest, ClipWithoutFileNameHasNoImageEvenWithAnAsset)
{
    ClipImageRef ref = clip("1", std::nullopt);
    ref.thumbnailData = jpegBytes(100, 80, Qt::red);
    EXPECT_TRUE(awaitResult(store.microImage(ref)).isNull());
    EXPECT_TRUE(awaitResult(store.gridImage(ref, distantPast())).isNull());
    EXPECT_TRUE(awaitResult(store.detailImage(ref)).isNull());
    EXPECT_EQ(store.cache().count() + store.microCache().count() + store.detailCache().count(), 0);
}

TEST_F(ImageStoreTest, MissingFileFallsBackToTheStoredThumbnailAtEverySize)
{
    ClipImageRef ref = clip("2", QStringLiteral("0D8E-base.jpg")); // not on this device
    std::atomic<int> loads = 0;
    const QByteArray bytes = jpegBytes(1024, 768, Qt::blue);
    ref.loadThumbnailData = [&] {
        ++loads;
        return std::optional<QByteArray>(bytes);
    };
    // The stored 1024 × 768 is scaled by its longer side: 768 × 28 / 1024 = 21 for the micro
    // image, 768 × 700 / 1024 = 525 for the card. The detail limit lies above 1024, so that image
    // keeps its size.
    EXPECT_EQ(awaitResult(store.microImage(ref)).size(), QSize(28, 21));
    EXPECT_EQ(awaitResult(store.gridImage(ref, distantPast())).size(), QSize(700, 525));
    EXPECT_EQ(awaitResult(store.detailImage(ref)).size(), QSize(1024, 768));
    EXPECT_EQ(loads, 3);
    // Cached now: no further loads.
    EXPECT_FALSE(awaitResult(store.gridImage(ref, distantPast())).isNull());
    EXPECT_EQ(loads, 3);
    EXPECT_TRUE(store.detailCache().contains(ImageStore::detailCacheKey(ref.objectURI)));

    // An asset without bytes, or bytes that are not an image: nothing, nothing cached.
    ClipImageRef empty = clip("3", QStringLiteral("gone.jpg"));
    empty.loadThumbnailData = [] { return std::optional<QByteArray>(); };
    EXPECT_TRUE(awaitResult(store.gridImage(empty, distantPast())).isNull());
    ClipImageRef junk = clip("4", QStringLiteral("gone.jpg"));
    junk.thumbnailData = QByteArray("junk");
    EXPECT_TRUE(awaitResult(store.gridImage(junk, distantPast())).isNull());
    EXPECT_FALSE(store.cache().contains(junk.objectURI));
}

TEST_F(ImageStoreTest, TallImagesAreCroppedWithAnUncroppedCompanion)
{
    struct Case {
        int w, h;
        QSize card;
        QSize uncropped; // empty when not tall
    };
    // 1000 × 5000 is decoded with a long side of 3500, giving 700 × 3500, and cut to 2:1, giving
    // 700 × 1400; its companion is 360 wide and keeps the full 1800. 1000 × 2000 is exactly 2:1,
    // so it is just scaled to a long side of 700.
    const Case cases[] = {
        {1000, 5000, {700, 1400}, {360, 1800}},
        {1000, 2000, {350, 700}, {}},
        {1200, 900, {700, 525}, {}},
        {200, 1000, {200, 400}, {200, 1000}}, // narrower than 360: never enlarged
    };
    // Each case gets its own row; with a shared one, cachedImage() could return the picture of an
    // earlier case.
    int row = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const QString name = QString("tall-%1x%2.png").arg(c.w).arg(c.h);
        test::writeSolid(root.file(name), c.w, c.h, Qt::darkCyan);
        const ClipImageRef ref = clip(QString::number(row++), name);
        const QImage card = awaitResult(store.gridImage(ref, distantPast()));
        EXPECT_EQ(card.size(), c.card);
        const QImage cached = store.cachedImage(ref.objectURI);
        if (c.uncropped.isEmpty()) {
            EXPECT_FALSE(store.uncroppedCache().contains(ref.objectURI));
            EXPECT_EQ(cached.size(), c.card);
        } else {
            EXPECT_EQ(cached.size(), c.uncropped); // the uncropped image is preferred
        }
    }
}

TEST_F(ImageStoreTest, OrientationIsAppliedAndUnsafeNamesAreRefused)
{
    // Orientation 6 asks for a quarter turn clockwise, so the stored 400 × 100 comes out as 100 ×
    // 400.
    test::writeOrientedJPEG(root.file("turned.jpg"), 400, 100, 6);
    const QImage card = awaitResult(store.gridImage(clip("20", "turned.jpg"), distantPast()));
    ASSERT_EQ(card.size(), QSize(100, 400));
    EXPECT_GT(card.pixelColor(50, 10).red(), 200);   // stored left (red) is now on top
    EXPECT_GT(card.pixelColor(50, 390).blue(), 200);

    QDir(root.path()).mkdir("inner");
    // This store is rooted one level below the picture, so "../outside.png" leads to a real,
    // decodable file: a null result there means that the name was refused, not that nothing was
    // found.
    ImageStore inner(root.file("inner"));
    test::writeSolid(root.file("outside.png"), 10, 10, Qt::red);
    for (const QString& name : {QString("../outside.png"), QString(".."), QString(""), QString("a/b.png")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(inner.decodeSource(clip("21", name)).has_value());
        EXPECT_TRUE(awaitResult(inner.gridImage(clip("21", name), distantPast())).isNull());
    }
}

TEST_F(ImageStoreTest, EmbeddedColourProfilesAreConvertedToSRGB)
{
    test::writeP3JPEG(root.file("p3.jpg"), 64, 64, QColor(0, 200, 0));
    const QImage card = awaitResult(store.gridImage(clip("25", "p3.jpg"), distantPast()));
    ASSERT_FALSE(card.isNull());
    const QColor c = card.pixelColor(32, 32);
    // Green has nearly the same number in P3 and sRGB, so it is the red channel below that shows
    // the conversion. The margin leaves room for JPEG loss.
    EXPECT_NEAR(c.green(), 200, 8);
    EXPECT_LT(c.red(), 30); // read as sRGB without conversion it would be far redder
}

TEST_F(ImageStoreTest, TwoCallersShareOneDecodeAndReceiveTheSameImage)
{
    ClipImageRef ref = clip("30", QStringLiteral("not-here.jpg"));
    std::atomic<int> loads = 0;
    const QByteArray bytes = jpegBytes(640, 480, Qt::green);
    ref.loadThumbnailData = [&] {
        ++loads;
        return std::optional<QByteArray>(bytes);
    };
    // Both requests are made before either is awaited, so the second finds the first still running
    // or already cached. Either way the loader must have run once.
    QFuture<QImage> a = store.gridImage(ref, distantPast());
    QFuture<QImage> b = store.gridImage(ref, distantPast());
    const QImage ia = awaitResult(a), ib = awaitResult(b);
    EXPECT_EQ(loads, 1);
    ASSERT_FALSE(ia.isNull());
    // QImage copies that share their pixels have the same cacheKey, while two separate decodes
    // would differ even with equal pixels.
    EXPECT_EQ(ia.cacheKey(), ib.cacheKey());
    EXPECT_EQ(store.decodeBroker().entryCount(), 0);
}

TEST_F(ImageStoreTest, CardRequestCancelledWhileWaitingTakesNoSlot)
{
    // 300 × 200 gives a micro image of 28 × 19 (200 × 28 / 300 = 18.7) and is small enough to keep
    // its own size as card and detail image.
    test::writeSolid(root.file("c.png"), 300, 200, Qt::magenta);
    const ClipImageRef ref = clip("40", "c.png");
    ThumbnailDecodeQueue& queue = store.decodeQueue();
    // The test takes all four slots itself. The callbacks do nothing, so no slot comes free until
    // release() is called below.
    for (int i = 0; i < 4; ++i)
        queue.acquire(distantPast(), CancelToken(), [](bool) {});
    ASSERT_EQ(queue.running(), 4);

    QFuture<QImage> card = store.gridImage(ref, distantFuture());
    // Cancelling before the card has reached the queue would take another path, so wait until it
    // is really queued.
    ASSERT_TRUE(test::waitFor([&] { return queue.waiting() == 1; }));
    // Micro and detail requests for the same clip are not held up.
    EXPECT_EQ(awaitResult(store.microImage(ref)).size(), QSize(28, 19));
    EXPECT_EQ(awaitResult(store.detailImage(ref)).size(), QSize(300, 200));

    card.cancel();
    // Cancellation takes effect asynchronously: the queue entry may go and the future may finish
    // at different moments, so both are polled.
    ASSERT_TRUE(test::waitFor([&] { return queue.waiting() == 0 && card.isFinished(); }));
    // Still four: the cancelled card must not release a slot it did not hold, or a fifth decode
    // could run later.
    EXPECT_EQ(queue.running(), 4);
    EXPECT_TRUE(card.isCanceled());
    EXPECT_FALSE(store.cache().contains(ref.objectURI));
    EXPECT_EQ(store.decodeBroker().entryCount(), 0);

    // With the slots back, the next request decodes again.
    for (int i = 0; i < 4; ++i)
        queue.release();
    EXPECT_EQ(awaitResult(store.gridImage(ref, distantPast())).size(), QSize(300, 200));
    EXPECT_EQ(queue.running(), 0);
}

TEST_F(ImageStoreTest, WaitingCardsStartNewestFirst)
{
    ThumbnailDecodeQueue& queue = store.decodeQueue();
    for (int i = 0; i < 4; ++i)
        queue.acquire(distantPast(), CancelToken(), [](bool) {});
    std::vector<int> order;
    std::mutex m;
    std::vector<QFuture<QImage>> futures;
    // Neither rising nor falling: serving by arrival would give 3, 9, 5 and oldest first 3, 5, 9,
    // so the expected 9, 5, 3 tells newest first from both.
    for (int day : {3, 9, 5}) {
        ClipImageRef ref = clip(QString::number(100 + day), "absent.jpg");
        const QByteArray bytes = jpegBytes(64, 64, Qt::yellow);
        // The file is absent, so the loader runs as part of the clip's decode and the calls show
        // the decode order. day and bytes are copied because they end with the loop pass; order
        // and m outlast the decodes.
        ref.loadThumbnailData = [&order, &m, day, bytes] {
            std::lock_guard lock(m);
            order.push_back(day);
            return std::optional<QByteArray>(bytes);
        };
        futures.push_back(store.gridImage(ref, QDateTime(QDate(2024, 5, day), QTime(0, 0), Qt::UTC)));
    }
    // All three must be queued before a slot is freed; otherwise an early arrival could start
    // before a newer card is there to compete.
    ASSERT_TRUE(test::waitFor([&] { return queue.waiting() == 3; }));
    // One freed slot: each decode hands it on to the next waiting one when
    // it ends, so the three run one after another.
    queue.release();
    for (auto& f : futures)
        EXPECT_FALSE(awaitResult(f).isNull());
    EXPECT_EQ(order, (std::vector<int>{9, 5, 3}));
    // One of the four slots was released above and came free again after the third decode, so
    // three are left to return.
    for (int i = 0; i < 3; ++i)
        queue.release();
}

TEST_F(ImageStoreTest, EvictDropsEveryCachedImage)
{
    // At 1:5 this picture counts as tall, so its card also fills the uncropped cache and all four
    // caches hold something to drop.
    test::writeSolid(root.file("tall.png"), 400, 2000, Qt::blue);
    const ClipImageRef ref = clip("50", "tall.png");
    ASSERT_FALSE(awaitResult(store.gridImage(ref, distantPast())).isNull());
    ASSERT_FALSE(awaitResult(store.microImage(ref)).isNull());
    ASSERT_FALSE(awaitResult(store.detailImage(ref)).isNull());
    ASSERT_FALSE(store.cachedImage(ref.objectURI).isNull());

    store.evict(ref.objectURI);
    EXPECT_TRUE(store.cachedImage(ref.objectURI).isNull());
    EXPECT_EQ(store.cache().count() + store.microCache().count() + store.uncroppedCache().count()
                  + store.detailCache().count(),
              0);
    ASSERT_FALSE(awaitResult(store.gridImage(ref, distantPast())).isNull());
    EXPECT_FALSE(store.cachedImage(ref.objectURI).isNull());
}

TEST_F(ImageStoreTest, MemoryPressureEmptiesEveryCache)
{
    kovi::FakeMemoryPressure pressure;
    store.followMemoryPressure(pressure);
    test::writeSolid(root.file("tall.png"), 400, 2000, Qt::blue);
    const ClipImageRef ref = clip("51", "tall.png");
    ASSERT_FALSE(awaitResult(store.gridImage(ref, distantPast())).isNull());
    ASSERT_FALSE(awaitResult(store.microImage(ref)).isNull());
    ASSERT_FALSE(awaitResult(store.detailImage(ref)).isNull());
    ASSERT_EQ(store.uncroppedCache().count(), 1);

    // The counts are read straight afterwards without polling, so the caches must be empty by the
    // time raise() returns.
    pressure.raise();
    EXPECT_EQ(store.cache().count() + store.microCache().count() + store.uncroppedCache().count()
                  + store.detailCache().count(),
              0);
    EXPECT_TRUE(store.cachedImage(ref.objectURI).isNull());
}

TEST_F(ImageStoreTest, CacheLimitsAreThoseOfTheViews)
{
    EXPECT_EQ(store.cache().countLimit(), 450);
    EXPECT_EQ(store.cache().totalCostLimit(), 256LL << 20);
    EXPECT_EQ(store.microCache().countLimit(), 1000);
    EXPECT_EQ(store.microCache().totalCostLimit(), 8LL << 20);
    // Uncropped images are bounded beside the card images they stand for.
    EXPECT_EQ(store.uncroppedCache().countLimit(), 450);
    EXPECT_EQ(store.uncroppedCache().totalCostLimit(), 192LL << 20);
    EXPECT_EQ(store.detailCache().countLimit(), 12);
    EXPECT_EQ(store.detailCache().totalCostLimit(), 192LL << 20);
    // The cost is four bytes a pixel even for a three-byte format: 700 × 525 × 4 = 1,470,000.
    // About 182 such cards fill 256 MiB, so with large cards the cost limit is reached well before
    // the count of 450.
    EXPECT_EQ(cacheCost(QImage(700, 525, QImage::Format_RGB888)), 4LL * 700 * 525);
}

namespace {

quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char ch : data) {
        crc ^= quint8(ch);
        // 0u - (crc & 1u) is either zero or all ones, so the constant is mixed in just when the
        // lowest bit is set, without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG chunk is the body length, the type, the body and a checksum, both numbers in big-endian
// order. The length counts the body alone, 13 for IHDR, while the checksum covers type and body.
QByteArray chunk(const char* type, const QByteArray& body)
{
    QByteArray out;
    const quint32 n = quint32(body.size());
    out.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    const QByteArray typed = QByteArray(type) + body;
    out.append(typed);
    const quint32 c = crc32(typed);
    out.append(char(c >> 24)).append(char(c >> 16)).append(char(c >> 8)).append(char(c));
    return out;
}

// A PNG whose header promises 60000 × 60000 pixels but holds next to nothing.
QByteArray pngBomb()
{
    QByteArray ihdr;
    for (quint32 v : {60000u, 60000u})
        ihdr.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
    // Eight bits a sample, RGB and no interlacing: decoded in full, 60000 × 60000 × 3 would come
    // to 10.8 GB.
    ihdr.append(char(8)).append(char(2)).append(char(0)).append(char(0)).append(char(0));
    // The explicit lengths matter: the IDAT bytes contain zeros, at which a plain conversion from
    // a C string would stop.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8))
        + chunk("IEND", {});
}

} // namespace

TEST_F(ImageStoreTest, DecodesAreBoundedBeforePixelsAreRead)
{
    root.write("bomb.png", pngBomb());
    // The header can be read and gives the promised size, so a decode can be refused on that
    // number before memory is set aside for the pixels.
    const auto header = readHeader(ImageInput(root.file("bomb.png")));
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->width, 60000);
    EXPECT_TRUE(awaitResult(store.gridImage(clip("60", "bomb.png"), distantPast())).isNull());
    EXPECT_TRUE(awaitResult(store.detailImage(clip("60", "bomb.png"))).isNull());

    // A long animation: only its first frame is decoded.
    ASSERT_TRUE(test::ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=32x24:r=25:d=40", root.file("long.gif")}));
    const auto gif = readHeader(ImageInput(root.file("long.gif")));
    ASSERT_TRUE(gif.has_value());
    EXPECT_EQ(gif->pages, 1000);
    EXPECT_EQ(awaitResult(store.gridImage(clip("61", "long.gif"), distantPast())).size(), QSize(32, 24));

    // Untrusted loaders are refused even when the bytes are theirs.
    root.write("drawing.png", "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>");
    EXPECT_FALSE(readHeader(ImageInput(root.file("drawing.png"))).has_value());
}
