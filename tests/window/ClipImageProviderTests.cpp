// The card pictures' clip look-up: the saved row's file name, creation time
// and stored thumbnail, read on a connection of its own from any thread;
// nothing for URIs that name no saved clip.
#include "support/TempRoot.h"

#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/objectstore/PersistentStore.h"
#include "store/ClipModel.h"
#include "media/ImageCache.h"
#include "media/ImageStore.h"
#include "window/ClipImageProvider.h"
#include "window/ClipMemoryProvider.h"
#include "window/WarmingVideoFrame.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickImageResponse>
#include <QQuickWindow>
#include <QSGTexture>
#include <QQuickTextureFactory>
#include <QRegularExpression>
#include <QUrl>
#include <QVideoSink>
#include <QtConcurrent/QtConcurrentRun>
#include <gtest/gtest.h>

using namespace kovi;
using namespace kovi::window;

namespace {

class ClipImageLookupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto opened = os::PersistentStore::open(store::clipModel(), root.file(QStringLiteral("ClipModel.sqlite")),
                                                {clock, *defaults});
        ASSERT_TRUE(opened.ok());
        storeFile = std::move(opened.value());
    }

    QString saveClip(std::optional<QString> fileName, std::optional<QByteArray> thumbnail)
    {
        os::Context& ctx = storeFile->mainContext();
        auto* clip = ctx.insert<store::Clip>();
        clip->setCreatedAt(created);
        if (fileName)
            clip->setFileName(*fileName);
        if (thumbnail) {
            auto* asset = ctx.insert<store::ClipAsset>();
            asset->setImageData(*thumbnail);
            clip->setAsset(asset);
        }
        EXPECT_TRUE(ctx.save().ok());
        return clip->objectID().uriString();
    }

    test::TempRoot root;
    std::unique_ptr<Defaults> defaults = Defaults::inMemory();
    ManualClock clock;
    std::unique_ptr<os::PersistentStore> storeFile;
    const QDateTime created = QDateTime::fromMSecsSinceEpoch(1'700'000'123'456, Qt::UTC);
};

TEST_F(ClipImageLookupTest, ReadsTheSavedFactsOfAClip)
{
    const auto lookup = ClipImageProvider::storeLookup(*storeFile);
    struct Case {
        std::optional<QString> fileName;
        std::optional<QByteArray> thumbnail;
    };
    const Case cases[] = {{QStringLiteral("a.jpg"), QByteArray("jpeg bytes")},
                          {QStringLiteral("b.png"), std::nullopt},
                          {std::nullopt, QByteArray("only a thumbnail")},
                          {std::nullopt, std::nullopt}};
    for (const Case& c : cases) {
        const QString uri = saveClip(c.fileName, c.thumbnail); // each saved after the reader opened
        const auto facts = lookup(uri);
        ASSERT_TRUE(facts) << qPrintable(uri);
        EXPECT_EQ(facts->ref.objectURI, uri);
        EXPECT_EQ(facts->ref.fileName, c.fileName);
        EXPECT_EQ(facts->createdAt, created);
        ASSERT_EQ(facts->ref.hasAsset(), c.thumbnail.has_value());
        if (c.thumbnail)
            EXPECT_EQ(facts->ref.loadThumbnailData(), c.thumbnail);
    }
}

TEST_F(ClipImageLookupTest, NamesNoClipForOtherURIs)
{
    const QString saved = saveClip(QStringLiteral("a.jpg"), std::nullopt);
    auto* tag = storeFile->mainContext().insert<store::Tag>();
    tag->setTitle(QStringLiteral("red"));
    ASSERT_TRUE(storeFile->mainContext().save().ok());
    auto* unsaved = storeFile->mainContext().insert<store::Clip>();

    QString missingRow = saved;
    missingRow.replace(QRegularExpression(QStringLiteral("/p\\d+$")), QStringLiteral("/p999999"));
    QString otherStore = saved;
    otherStore.replace(storeFile->identifier(), QStringLiteral("00000000-0000-0000-0000-000000000000"));
    const auto lookup = ClipImageProvider::storeLookup(*storeFile);
    for (const QString& uri : {missingRow, otherStore, tag->objectID().uriString(), unsaved->objectID().uriString(),
                               QStringLiteral("not a uri"), QString()})
        EXPECT_FALSE(lookup(uri)) << qPrintable(uri);
    EXPECT_TRUE(lookup(saved));
}

// A card whose file is not here shows the clip's stored preview, and once the
// synced file arrived its new source (a version after the URI) decodes it.
TEST_F(ClipImageLookupTest, StoredPreviewUntilTheFileArrivesThenTheCard)
{
    auto png = [](QColor color, int side) {
        QImage image(side, side, QImage::Format_RGB32);
        image.fill(color);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    };
    const QString uri = saveClip(QStringLiteral("late.png"), std::nullopt);
    const QString bare = saveClip(QStringLiteral("bare.png"), std::nullopt);
    {
        os::Context& ctx = storeFile->mainContext();
        auto* clip = dynamic_cast<store::Clip*>(ctx.existingObject(*storeFile->objectIDForURI(uri)));
        clip->setPreviewData(png(Qt::blue, 6));
        ASSERT_TRUE(ctx.save().ok());
    }
    media::ImageStore images(root.path());
    QObject gui;
    ClipImageProvider provider(images, ClipImageProvider::storeLookup(*storeFile), &gui);
    auto picture = [&](const QString& size, const QString& clip, const QString& version = {}) {
        QString id = size + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(clip));
        if (!version.isEmpty())
            id += QLatin1Char('/') + version;
        std::unique_ptr<QQuickImageResponse> response(provider.requestImageResponse(id, QSize(64, 64)));
        bool done = false;
        QObject::connect(response.get(), &QQuickImageResponse::finished, [&done] { done = true; });
        QElapsedTimer waited;
        waited.start();
        while (!done && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::unique_ptr<QQuickTextureFactory> texture(response->textureFactory());
        return texture ? texture->image() : QImage();
    };

    const QImage preview = picture("micro", uri);
    ASSERT_FALSE(preview.isNull());
    EXPECT_EQ(preview.pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_TRUE(picture("micro", bare).isNull()); // neither file nor preview: the placeholder
    EXPECT_TRUE(picture("grid", uri).isNull());

    QFile file(root.file(QStringLiteral("late.png")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(png(Qt::red, 40));
    file.close();
    const QImage card = picture("grid", uri, QStringLiteral("1"));
    ASSERT_FALSE(card.isNull());
    EXPECT_EQ(card.pixelColor(5, 5), QColor(Qt::red));
}

// A card's picture is held in memory until its texture is made, then only by
// the texture: the card keeps drawing it, and its size stays known.
TEST_F(ClipImageLookupTest, PicturesGoFromMemoryOnceUploadedAndStillDraw)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    auto waitFor = [](const std::function<bool()>& ready) {
        QElapsedTimer waited;
        waited.start();
        while (!ready() && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return ready();
    };
    {
        QQuickWindow window;
        window.resize(40, 40);
        window.show();
        ASSERT_TRUE(waitFor([&] { return window.isSceneGraphInitialized(); }));
        QImage red(8, 6, QImage::Format_RGB32);
        red.fill(Qt::red);
        std::unique_ptr<QQuickTextureFactory> factory(uploadOnceTextureFactory(red));
        ASSERT_TRUE(factory);
        EXPECT_EQ(factory->image().size(), QSize(8, 6)); // until it is drawn
        std::unique_ptr<QSGTexture> texture(factory->createTexture(&window));
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->textureSize(), QSize(8, 6));
        EXPECT_TRUE(factory->image().isNull());
        EXPECT_EQ(factory->textureSize(), QSize(8, 6));
        EXPECT_EQ(factory->textureByteCount(), 8 * 6 * 4);
        EXPECT_EQ(std::unique_ptr<QSGTexture>(factory->createTexture(&window)), nullptr);
        EXPECT_EQ(uploadOnceTextureFactory(QImage()), nullptr);
    }

    QFile file(root.file(QStringLiteral("green.png")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QImage green(48, 48, QImage::Format_RGB32);
    green.fill(Qt::green);
    ASSERT_TRUE(green.save(&file, "PNG"));
    file.close();
    const QString uri = saveClip(QStringLiteral("green.png"), std::nullopt);
    media::ImageStore images(root.path());
    QQmlEngine engine;
    engine.addImageProvider(QStringLiteral("kovi-clip"),
                            new ClipImageProvider(images, ClipImageProvider::storeLookup(*storeFile), &engine));
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        Window {
            width: 60; height: 60
            property alias picture: picture
            Image { id: picture; width: 48; height: 48; asynchronous: true; cache: false; sourceSize: Qt.size(48, 48) }
        })",
                      QUrl(QStringLiteral("qrc:/qt/qml/Kovi/Window/upload-harness.qml")));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << qPrintable(component.errorString());
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    QObject* picture = root->property("picture").value<QObject*>();
    ASSERT_TRUE(window && picture);
    window->show();
    picture->setProperty("source", clipImageSource(uri, u"grid"));
    ASSERT_TRUE(waitFor([&] { return picture->property("status").toInt() == 1; })); // Image.Ready
    // Each grab draws a frame: the second one draws from the texture alone.
    for (int frame = 0; frame < 2; ++frame)
        EXPECT_EQ(window->grabWindow().pixelColor(24, 24), QColor(Qt::green)) << "frame " << frame;
}

TEST_F(ClipImageLookupTest, AnswersFromSeveralThreadsAtOnce)
{
    QStringList uris;
    for (int i = 0; i < 20; ++i)
        uris << saveClip(QStringLiteral("%1.jpg").arg(i), std::nullopt);
    const auto lookup = ClipImageProvider::storeLookup(*storeFile);
    QList<QFuture<int>> runs;
    for (int t = 0; t < 4; ++t)
        runs << QtConcurrent::run([&] {
            int found = 0;
            for (int round = 0; round < 25; ++round)
                for (const QString& uri : uris)
                    found += lookup(uri) ? 1 : 0;
            return found;
        });
    for (auto& run : runs)
        EXPECT_EQ(run.result(), 25 * uris.size());
}

} // namespace

// Card pictures are scaled down to cover the card's box, never enlarged.
TEST(ClipImageScaling, ScalesDownToCoverTheBoxAndNeverEnlarges)
{
    const struct {
        QSize image, box, expected;
    } cases[] = {
        {{700, 700}, {352, 352}, {352, 352}},
        {{700, 350}, {352, 352}, {700, 350}},                    // a wide picture in a square card: its height already meets it
        {{700, 1400}, {320, 416}, {320, 640}},                   // a tall one: width rules, the top is drawn
        {{300, 200}, {352, 352}, {300, 200}},                    // smaller than the card: as it is
        {{700, 500}, {350, 0}, {350, 250}},                      // only a width asked for
        {{700, 500}, {0, 0}, {700, 500}},                        // no size asked for
    };
    for (const auto& c : cases) {
        QImage image(c.image, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::red);
        const QImage scaled = scaledToCover(image, c.box);
        EXPECT_EQ(coverSize(c.image, c.box), c.expected); // what the pacer charges for the texture
        EXPECT_EQ(scaled.size(), c.expected) << c.image.width() << "x" << c.image.height() << " in " << c.box.width()
                                             << "x" << c.box.height();
    }
    EXPECT_TRUE(scaledToCover(QImage(), {100, 100}).isNull());

    // Textures: opaque pictures stay opaque (drawn unblended), transparent ones keep their alpha.
    QImage opaque(4, 4, QImage::Format_RGB888);
    opaque.fill(Qt::blue);
    QImage clear(4, 4, QImage::Format_RGBA8888);
    clear.fill(Qt::transparent);
    EXPECT_EQ(inTextureLayout(opaque).format(), QImage::Format_RGB32);
    EXPECT_EQ(inTextureLayout(opaque).pixelColor(1, 1), QColor(Qt::blue));
    EXPECT_EQ(inTextureLayout(clear).format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(inTextureLayout(clear).pixelColor(1, 1).alpha(), 0);
}

// The detail's backdrop: the card picture made small and blurred, so that
// its two halves run into each other with no edge, its far sides keep
// their colours and the picture's colour as a whole stays.
TEST(ClipImageScaling, BackdropIsSmallBlurredAndKeepsItsColours)
{
    const struct {
        QSize image, expected;
    } cases[] = {
        {{64, 64}, {64, 64}},
        {{400, 200}, {128, 64}}, // at most 128 a side, its shape kept
        {{90, 600}, {19, 128}},
        {{3, 1}, {3, 1}},        // smaller than its blur
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.image.width()).arg(c.image.height()).toStdString());
        QImage image(c.image, QImage::Format_RGB32);
        image.fill(Qt::blue);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width() / 2; ++x)
                image.setPixelColor(x, y, Qt::red);
        const QImage backdrop = blurredBackdrop(image);
        ASSERT_EQ(backdrop.size(), c.expected);
        const int w = backdrop.width(), y = backdrop.height() / 2;
        double red = 0, blue = 0;
        int largestStep = 0;
        for (int x = 0; x < w; ++x) {
            const QColor p = backdrop.pixelColor(x, y);
            EXPECT_EQ(p.alpha(), 255);
            red += p.red();
            blue += p.blue();
            if (x > 0)
                largestStep = std::max(largestStep, std::abs(p.red() - backdrop.pixelColor(x - 1, y).red()));
        }
        if (w >= 16) {
            EXPECT_LT(largestStep, 64) << "a hard edge is left";
            EXPECT_GT(backdrop.pixelColor(0, y).red(), 200);
            EXPECT_GT(backdrop.pixelColor(w - 1, y).blue(), 200);
            EXPECT_NEAR(red / w, 255.0 * (c.image.width() / 2) / c.image.width(), 12);
            EXPECT_NEAR(blue / w, 255.0 * (c.image.width() - c.image.width() / 2) / c.image.width(), 12);
        }
    }
    EXPECT_TRUE(blurredBackdrop(QImage()).isNull());
}

// Card pictures answered from the cache finish a budget's worth at a time
// (each becomes a texture in the next frame), the rest in the next
// intervals; the tiny previews and the hero flight's pictures (the card's,
// which must be there when the flight starts) finish at once.
TEST(ClipImagePacing, CardPicturesFinishABudgetAtATimeAndPreviewsAtOnce)
{
    test::TempRoot root;
    media::ImageStore images(root.path());
    QObject gui;
    ClipImageProvider provider(images, [](const QString&) { return std::optional<ClipImageProvider::ClipFacts>(); }, &gui);
    const QSize card(400, 400);
    const qint64 perInterval = ClipImageProvider::kPacedPixelsPerFrame / (card.width() * card.height());
    ASSERT_GE(perInterval, 1);
    QImage picture(800, 800, QImage::Format_RGB32); // scaled to the card: charged 400 × 400
    picture.fill(Qt::red);
    QImage preview(8, 8, QImage::Format_RGB32);
    preview.fill(Qt::blue);

    int finished[3] = {0, 0, 0}; // grid, micro, hero
    std::vector<std::unique_ptr<QQuickImageResponse>> responses;
    const int count = int(3 * perInterval + 1);
    for (int i = 0; i < count; ++i) {
        const QString uri = QStringLiteral("x-coredata://store/Clip/p%1").arg(i);
        images.cache().setObject(uri, picture, 1);
        images.microCache().setObject(uri, preview, 1);
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(uri));
        for (int kind = 0; kind < 3; ++kind) {
            const QString size = kind == 0 ? QStringLiteral("grid/") : kind == 1 ? QStringLiteral("micro/") : QStringLiteral("hero/");
            responses.emplace_back(provider.requestImageResponse(size + encoded, kind == 1 ? QSize() : card));
            QObject::connect(responses.back().get(), &QQuickImageResponse::finished, [&finished, kind] { ++finished[kind]; });
        }
    }
    QCoreApplication::processEvents(); // the requests reach the GUI thread's cache look-ups
    EXPECT_EQ(finished[1], count);
    EXPECT_EQ(finished[2], count);
    EXPECT_EQ(finished[0], perInterval);

    QElapsedTimer waited;
    waited.start();
    while (finished[0] < count && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    EXPECT_EQ(finished[0], count);
    EXPECT_GE(waited.elapsed(), 2 * ClipImageProvider::kPacingIntervalMs); // at least three intervals in all
    for (const auto& response : responses) {
        const std::unique_ptr<QQuickTextureFactory> texture(response->textureFactory());
        EXPECT_FALSE(texture->image().isNull());
    }
}

// The opaque pictures drawn ahead of the first flight, of the size asked
// for within bounds, whatever the cards have in memory.
TEST(ClipMemoryWarming, OpaquePicturesOfTheSizeAskedWithinBounds)
{
    kovi::test::TempRoot root;
    media::ImageStore images(root.path());
    window::ClipMemoryProvider provider(images);
    const struct {
        const char* id;
        QSize size;
    } cases[] = {
        {"warming/16x16", {16, 16}},
        {"warming/1100x16", {1100, 16}},
        {"warming/99999x5", {2048, 5}},
        {"warming/0x-3", {1, 1}},
        {"warming/junk", {1, 1}},
    };
    for (const auto& c : cases) {
        QSize size;
        const QImage image = provider.requestImage(QString::fromLatin1(c.id), &size, {});
        EXPECT_EQ(image.size(), c.size) << c.id;
        EXPECT_EQ(size, c.size) << c.id;
        EXPECT_FALSE(image.hasAlphaChannel()) << c.id;
    }
    EXPECT_TRUE(window::ClipMemoryProvider::warmingSource(16, 16).endsWith(QStringLiteral("/warming/16x16")));
}

// The video frames drawn ahead of the first flight: black in both layouts a
// decoder hands over, of sizes that are not powers of two, and shown in the
// sink they are given.
TEST(WarmingVideoFrame, BlackFramesInBothLayoutsShownInTheSink)
{
    for (const bool semiPlanar : {false, true}) {
        SCOPED_TRACE(semiPlanar ? "luma and interleaved chroma" : "three planes");
        const QVideoFrame frame = window::warmingVideoFrame(semiPlanar);
        ASSERT_TRUE(frame.isValid());
        EXPECT_EQ(frame.pixelFormat(), semiPlanar ? QVideoFrameFormat::Format_NV12 : QVideoFrameFormat::Format_YUV420P);
        EXPECT_EQ(frame.size(), QSize(18, 14));
        const QImage image = frame.toImage();
        ASSERT_FALSE(image.isNull());
        int brightest = 0;
        int tinted = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                brightest = std::max({brightest, c.red(), c.green(), c.blue()});
                tinted = std::max(tinted, std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}));
            }
        EXPECT_LE(brightest, 8) << "black, not green or grey";
        EXPECT_LE(tinted, 4);

        QVideoSink sink;
        window::showWarmingVideoFrame(&sink, semiPlanar);
        EXPECT_EQ(sink.videoFrame().pixelFormat(), frame.pixelFormat());
        EXPECT_EQ(sink.videoSize(), QSize(18, 14));
    }
    // Anything but a sink is left alone.
    QObject other;
    window::showWarmingVideoFrame(&other, false);
    window::showWarmingVideoFrame(nullptr, true);
}
