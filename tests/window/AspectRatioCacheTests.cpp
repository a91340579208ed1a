// The aspect-ratio cache: load, prune, measure (with orientation), merge and
// the serial latest-wins writer.
#include "FakeLibraryData.h"
#include "support/TempRoot.h"
#include "window/AspectRatioCache.h"
#include "VipsFixtures.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace kovi;
using namespace kovi::window;
using namespace kovi::window::test;

namespace {

// Runs the cache against real JPEG files and a real JSON file in a temporary folder, then compares
// the map in memory with what reached the disk. A test usually loads or refreshes, calls waitFor
// so that background work has landed, and only then reads ratios() or the file. Clips are keyed by
// object URI in both places. The loader passed to the constructor stands for stored bytes, which
// matter when the original is not in the folder.
QJsonObject readFile(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    // A missing or unparsable file gives an empty object, so the size and value checks are what
    // prove that something was written.
    return QJsonDocument::fromJson(f.readAll()).object();
}

// Handling queued events between the two drains can start further work, such as writing a map that
// has just been merged, and the second drain waits for that.
void waitFor(AspectRatioCache& cache)
{
    cache.drain();
    QCoreApplication::processEvents();
    cache.drain();
}

} // namespace

TEST(AspectRatios, HeaderSizesApplyOrientation)
{
    // The ratio is height over width: 400×300 gives 0.75. Orientations 6 and 8 are quarter turns,
    // which swap the sides to 300×400 and give 4/3, while 3 is a half turn and keeps 0.75.
    struct Case {
        int w, h, orientation;
        double ratio;
    } cases[] = {{400, 300, 1, 0.75}, {100, 300, 1, 3.0}, {400, 300, 6, 4.0 / 3.0}, {400, 300, 8, 4.0 / 3.0},
                 {400, 300, 3, 0.75}};
    for (const auto& c : cases) {
        const auto size = orientedPixelSize(media::ImageInput(jpeg(c.w, c.h, c.orientation)));
        ASSERT_TRUE(size) << c.orientation;
        EXPECT_NEAR(size->height() / size->width(), c.ratio, 1e-9) << c.orientation;
    }
    EXPECT_FALSE(orientedPixelSize(media::ImageInput(QByteArray("not an image"))));
}

TEST(AspectRatios, LoadDropsUnknownKeysAndCorruptFilesGiveEmpty)
{
    kovi::test::TempRoot root;
    // Only p1 survives: p2 has a good number but the filter refuses its store, and p3 passes the
    // filter but holds a string instead of a number.
    const QString file = root.write("aspect-ratios.json",
                                    R"({"x-coredata://S/Clip/p1":0.5,"x-coredata://OTHER/Clip/p2":2,"x-coredata://S/Clip/p3":"x"})");
    AspectRatioCache cache(file, root.path(), {});
    cache.load([](const QString& uri) { return uri.startsWith("x-coredata://S/"); });
    EXPECT_EQ(cache.ratios(), (RatioMap{{"x-coredata://S/Clip/p1", 0.5}}));

    root.write("aspect-ratios.json", "{not json");
    // The same cache still holds p1 from the first load, so an empty map here shows that a failed
    // load clears what was there.
    cache.load([](const QString&) { return true; });
    EXPECT_TRUE(cache.ratios().isEmpty());
    AspectRatioCache missing(root.file("absent.json"), root.path(), {});
    missing.load([](const QString&) { return true; });
    EXPECT_TRUE(missing.ratios().isEmpty());
}

TEST(AspectRatios, RefreshPrunesMeasuresAndWritesFile)
{
    kovi::test::TempRoot root;
    root.write("photo.jpg", jpeg(400, 300));
    root.write("poster.jpg", jpeg(100, 300));
    const QString file = root.file("aspect-ratios.json");
    root.write("aspect-ratios.json", R"({"x-coredata://S/Clip/p9":1.0})");
    int loads = 0;
    // The loader counts its calls and supplies nothing. The count stays at zero because both
    // pictures can be measured straight from the folder.
    AspectRatioCache cache(file, root.path(), [&](const QString&, AspectRatioCache::Bytes) {
        ++loads;
        return std::optional<QByteArray>();
    });
    cache.load([](const QString&) { return true; });

    std::vector<ClipSnapshot> clips{clip(1, "image", "photo.jpg"), clip(2, "image", "poster.jpg"),
                                    clip(3, "note"), clip(4, "image")};
    cache.refresh(clips);
    waitFor(cache);
    EXPECT_FALSE(cache.ratios().contains("x-coredata://S/Clip/p9")); // deleted clip pruned
    EXPECT_DOUBLE_EQ(cache.ratios().value(clips[0].objectURI), 0.75);
    EXPECT_DOUBLE_EQ(cache.ratios().value(clips[1].objectURI), 3.0);
    EXPECT_FALSE(cache.ratios().contains(clips[2].objectURI)); // notes are never measured
    EXPECT_FALSE(cache.ratios().contains(clips[3].objectURI)); // nor clips without a file name
    EXPECT_EQ(loads, 0);
    const QJsonObject written = readFile(file);
    // Two entries means the pruned p9 has left the file as well as the map, and that the note and
    // the clip without a file name added nothing.
    EXPECT_EQ(written.size(), 2);
    EXPECT_DOUBLE_EQ(written.value(clips[1].objectURI).toDouble(), 3.0);
}

TEST(AspectRatios, ThumbnailRatioIsProvisionalUntilTheOriginalArrives)
{
    kovi::test::TempRoot root;
    const QString file = root.file("aspect-ratios.json");
    const QByteArray cropped = jpeg(360, 720); // a tall image's stored card thumbnail is cropped
    // Only the thumbnail can be supplied and tall.jpg is not in the folder yet, so the first ratio
    // comes from the 360×720 crop: 720 / 360 = 2.
    AspectRatioCache cache(file, root.path(), [&](const QString&, AspectRatioCache::Bytes which) {
        return which == AspectRatioCache::Bytes::Thumbnail ? std::optional<QByteArray>(cropped) : std::nullopt;
    });
    ClipSnapshot c = clip(1, "image", "tall.jpg");
    c.hasAsset = true;
    cache.refresh({c});
    waitFor(cache);
    EXPECT_DOUBLE_EQ(cache.ratios().value(c.objectURI), 2.0);
    EXPECT_TRUE(cache.isProvisional(c.objectURI));
    EXPECT_FALSE(readFile(file).contains(c.objectURI)); // provisional ratios stay out of the file

    root.write("tall.jpg", jpeg(300, 1200)); // the original arrives (sync)
    // The clip is unchanged and already has a ratio, but a provisional one does not stop it from
    // being measured again. The file now gives 1200 / 300 = 4, which also becomes the first value
    // saved.
    cache.refresh({c});
    waitFor(cache);
    EXPECT_DOUBLE_EQ(cache.ratios().value(c.objectURI), 4.0);
    EXPECT_FALSE(cache.isProvisional(c.objectURI));
    EXPECT_DOUBLE_EQ(readFile(file).value(c.objectURI).toDouble(), 4.0);

    // A final ratio is never replaced.
    cache.merge({{c.objectURI, {1.0, true}}});
    EXPECT_DOUBLE_EQ(cache.ratios().value(c.objectURI), 4.0);
}

// Each merge adds one key, so only the map after the fiftieth has 50 entries. If an older map were
// written last, the file would come up short.
TEST(AspectRatios, LatestMapWinsTheFile)
{
    kovi::test::TempRoot root;
    const QString file = root.file("aspect-ratios.json");
    AspectRatioCache cache(file, root.path(), {});
    for (int i = 1; i <= 50; ++i)
        cache.merge({{QStringLiteral("x-coredata://S/Clip/p%1").arg(i), {double(i), true}}});
    waitFor(cache);
    EXPECT_EQ(readFile(file).size(), 50);
}

// A large job's ratios come back in batches, each merged on its own, that
// together give the map of every clip measured on its own; no clip stays
// marked as being measured.
TEST(AspectRatios, ALargeJobLandsInBatchesThatAddUpToTheWhole)
{
    kovi::test::TempRoot root;
    root.write("wide.jpg", jpeg(400, 300));
    root.write("tall.jpg", jpeg(100, 300));
    root.write("square.jpg", jpeg(300, 300));
    const QString names[] = {"wide.jpg", "tall.jpg", "square.jpg", "missing.jpg"};
    std::vector<ClipSnapshot> clips;
    // Two full batches and 12 clips more make three batches. Every fourth clip names a file that
    // does not exist, so it has to be finished without giving a ratio.
    for (int i = 0; i < 2 * AspectRatioCache::kMergeBatch + 12; ++i)
        clips.push_back(clip(i + 1, "image", names[i % 4]));
    AspectRatioCache cache({}, root.path(), {});
    QList<qsizetype> sizes;
    // Notes the size of the map at each signal, so the growth between two signals is what one
    // batch added.
    QObject::connect(&cache, &AspectRatioCache::ratiosChanged, [&] { sizes << cache.ratios().size(); });
    cache.refresh(clips);
    waitFor(cache);

    RatioMap whole;
    for (const ClipSnapshot& c : clips) {
        // Measures each clip directly, without batches or the event loop, to get an independent
        // map to compare with.
        if (const auto m = AspectRatioCache::measure({c.objectURI, *c.fileName, false, false}, root.path(), {}))
            whole.insert(c.objectURI, m->ratio);
    }
    ASSERT_EQ(whole.size(), qsizetype(clips.size() * 3 / 4));
    EXPECT_EQ(cache.ratios(), whole);
    ASSERT_EQ(sizes.size(), 3);
    qsizetype before = 0;
    for (qsizetype size : sizes) {
        // The growth may be smaller than a batch because missing files count as work but add no
        // entry: of 12 clips in a row, only 9 give a ratio.
        EXPECT_LE(size - before, AspectRatioCache::kMergeBatch);
        before = size;
    }
    EXPECT_TRUE(cache.measuring().isEmpty());
}
