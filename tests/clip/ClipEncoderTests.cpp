// The MobileCLIP encoders on a random-weight checkpoint of the real names and
// shapes, the image preprocessing, and the model as the rest of Kovi sees it.
#include "analysis/clip/ClipImagePreprocess.h"
#include "analysis/clip/ClipModelFiles.h"
#include "analysis/clip/ClipTorchModule.h"
#include "analysis/clip/ModelFolder.h"
#include "analysis/clip/TorchClipModel.h"
#include "media/DecodedImage.h"
#include "media/Vips.h"
#include "support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <vips/vips8>
#include <zlib.h>

using namespace kovi::analysis;

namespace {

constexpr size_t kPixels = 3 * 256 * 256;

float norm(const std::vector<float>& v)
{
    double s = 0;
    for (float x : v)
        s += double(x) * x;
    return float(std::sqrt(s));
}

float dot(const std::vector<float>& a, const std::vector<float>& b)
{
    double s = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        s += double(a[i]) * b[i];
    return float(s);
}

std::vector<float> randomPixels(unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<float> p(kPixels);
    for (float& x : p)
        x = u(rng);
    return p;
}

// The torch module, loaded as the model loads it, and one random checkpoint
// for the whole suite (writing it takes a moment).
class ClipEncoderSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        root = new kovi::test::TempRoot;
        checkpoint = root->file(QStringLiteral("mobileclip_s0.pt"));
        QString error;
        module = ClipTorchModule::open(ClipTorchModule::defaultPath(), &error);
        ASSERT_TRUE(module) << error.toStdString();
        ASSERT_TRUE(backend().writeRandomCheckpoint(checkpoint, 7, &error)) << error.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete root;
        module.reset();
    }
    static const ClipEncoderBackend& backend() { return module->backend(); }
    // Makes each model folder and its completion marker, as a finished install leaves them.
    static void markInstalled(const QString& models)
    {
        for (const auto& manifest : clipManifests()) {
            auto folder = ModelFolder::open(models, manifest.id);
            ASSERT_TRUE(folder.ok());
            ASSERT_TRUE(folder.value().destination(manifest.files[0]).ok());
            ASSERT_TRUE(folder.value().writeMarker(manifest.revision).ok());
        }
    }

    static kovi::test::TempRoot* root;
    static QString checkpoint;
    static std::shared_ptr<const ClipTorchModule> module;
};
kovi::test::TempRoot* ClipEncoderSuite::root = nullptr;
QString ClipEncoderSuite::checkpoint;
std::shared_ptr<const ClipTorchModule> ClipEncoderSuite::module;

std::vector<int32_t> tokensOf(std::initializer_list<int32_t> middle)
{
    std::vector<int32_t> ids{49406};
    ids.insert(ids.end(), middle);
    ids.push_back(49407);
    ids.resize(77, 0);
    return ids;
}

} // namespace

TEST_F(ClipEncoderSuite, FoldedAndUnfoldedTowersAgree)
{
    QString error;
    auto folded = backend().load(checkpoint, {true, 4}, &error);
    ASSERT_TRUE(folded) << error.toStdString();
    auto unfolded = backend().load(checkpoint, {false, 4}, &error);
    ASSERT_TRUE(unfolded) << error.toStdString();

    // Noise and a flat grey: global pooling sees them differently.
    std::vector<float> batch = randomPixels(1);
    const std::vector<float> second(kPixels, 0.4f);
    batch.insert(batch.end(), second.begin(), second.end());
    const auto a = folded->encodeImages(batch, 2);
    const auto b = unfolded->encodeImages(batch, 2);
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(a[i].size(), 512u);
        EXPECT_NEAR(norm(a[i]), 1.0f, 1e-4);
        EXPECT_GT(dot(a[i], b[i]), 0.99999f) << "image " << i;
    }
    EXPECT_LT(dot(a[0], a[1]), 0.999f); // different images, different vectors

    // One image alone gives what it gave inside the batch.
    EXPECT_GT(dot(folded->encodeImages(second, 1).front(), a[1]), 0.99999f);

    for (const auto& tokens : {tokensOf({}), tokensOf({320, 1125, 539, 320, 2368})}) {
        const auto t = folded->encodeText(tokens);
        ASSERT_EQ(t.size(), 512u);
        EXPECT_NEAR(norm(t), 1.0f, 1e-4);
        EXPECT_GT(dot(t, unfolded->encodeText(tokens)), 0.99999f);
    }
    EXPECT_LT(dot(folded->encodeText(tokensOf({})), folded->encodeText(tokensOf({320, 1125}))), 0.999f);

    // A batch of texts gives each text, in its own place, what it gives alone.
    const std::vector<std::vector<int32_t>> texts = {tokensOf({320, 1125}), tokensOf({}), tokensOf({2368}),
                                                     tokensOf({320, 1125, 539}), tokensOf({539})};
    std::vector<int32_t> joined;
    for (const auto& t : texts)
        joined.insert(joined.end(), t.begin(), t.end());
    const auto batched = folded->encodeTexts(joined, int(texts.size()));
    ASSERT_EQ(batched.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_GT(dot(batched[i], folded->encodeText(texts[i])), 0.99999f) << "text " << i;

    // Once the stop is raised no text of the batch begins: each comes back empty, in its place.
    const std::atomic<bool> stop{true};
    const auto stopped = folded->encodeTexts(joined, int(texts.size()), &stop);
    ASSERT_EQ(stopped.size(), texts.size());
    for (size_t i = 0; i < stopped.size(); ++i)
        EXPECT_TRUE(stopped[i].empty()) << "text " << i;
}

TEST_F(ClipEncoderSuite, RefusesFilesThatAreNotCheckpoints)
{
    QString error;
    EXPECT_FALSE(backend().load(root->write(QStringLiteral("junk.pt"), "not a zip"), {}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(backend().load(root->file(QStringLiteral("missing.pt")), {}, &error));
    EXPECT_FALSE(ClipTorchModule::open(root->file(QStringLiteral("libkovi_clip_torch.so")), &error));
    EXPECT_FALSE(ClipTorchModule::open(QStringLiteral("libkovi_clip_torch.so"), &error)) << "relative paths are refused";
    EXPECT_FALSE(ClipTorchModule::open(root->write(QStringLiteral("not-a-module.so"), "junk"), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(ClipEncoderVectors, NormalisationKeepsZeroVectors)
{
    EXPECT_EQ(ClipEncoders::normalized({0, 0, 0}), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(ClipEncoders::normalized({3, 4}), (std::vector<float>{0.6f, 0.8f}));
}

namespace {

// A landscape JPEG, red on the left and blue on the right, whose EXIF
// orientation (6) turns it upright: red on top, blue below.
QString writeRotatedFixture(const kovi::test::TempRoot& root)
{
    kovi::media::ensureVips();
    using vips::VImage;
    const VImage red = VImage::black(20, 20).new_from_image({230, 20, 20});
    const VImage blue = VImage::black(20, 20).new_from_image({20, 20, 230});
    VImage img = red.join(blue, VIPS_DIRECTION_HORIZONTAL).cast(VIPS_FORMAT_UCHAR).copy(
        VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    img.set("orientation", 6);
    const QString path = root.file(QStringLiteral("rotated.jpg"));
    img.jpegsave(QFile::encodeName(path).constData(), VImage::option()->set("Q", 95));
    return path;
}


// Smooth gradients with a few hard-edged squares, as a JPEG with the given
// EXIF orientation.
QString writePhoto(const kovi::test::TempRoot& root, int width, int height, int orientation)
{
    kovi::media::ensureVips();
    using vips::VImage;
    VImage xy = VImage::xyz(width, height);
    VImage x = VImage(xy[0]) * (255.0 / width);
    VImage y = VImage(xy[1]) * (255.0 / height);
    VImage squares = ((VImage(xy[0]) / (width / 6)).floor() + (VImage(xy[1]) / (height / 5)).floor()) % 2 * 90;
    VImage img = VImage::bandjoin({x, y + squares * 0.5, squares + 40}).cast(VIPS_FORMAT_UCHAR).copy(
        VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    if (orientation != 1)
        img.set("orientation", orientation);
    const QString path = root.file(QStringLiteral("photo-%1x%2-%3.jpg").arg(width).arg(height).arg(orientation));
    img.jpegsave(QFile::encodeName(path).constData(), VImage::option()->set("Q", 92));
    return path;
}

// Two encoder inputs of the same picture: a small mean difference, and only
// a few pixels (at hard edges) far apart.
void expectClosePixels(const std::optional<std::vector<float>>& a, const std::optional<std::vector<float>>& b)
{
    ASSERT_TRUE(a.has_value());
    ASSERT_TRUE(b.has_value());
    ASSERT_EQ(a->size(), kPixels);
    ASSERT_EQ(b->size(), kPixels);
    double sum = 0;
    size_t far = 0;
    for (size_t i = 0; i < kPixels; ++i) {
        const double d = std::abs(double((*a)[i]) - double((*b)[i]));
        sum += d;
        far += d > 0.1;
    }
    EXPECT_LT(sum / double(kPixels), 0.01);
    EXPECT_LT(double(far) / double(kPixels), 0.01) << "only pixels at the squares' edges may differ much";
}

} // namespace

TEST(ClipImagePreprocess, AppliesOrientationAndCropsTheCentre)
{
    kovi::test::TempRoot root;
    const auto pixels = clipImagePixels(writeRotatedFixture(root));
    ASSERT_TRUE(pixels.has_value());
    ASSERT_EQ(pixels->size(), kPixels);
    const size_t plane = 256 * 256;
    auto at = [&](int channel, int row, int col) { return (*pixels)[size_t(channel) * plane + size_t(row) * 256 + size_t(col)]; };
    // Upright 20 × 40 becomes 256 × 512; the centre crop keeps the lower
    // quarter of red and the upper quarter of blue.
    EXPECT_GT(at(0, 20, 128), 0.7f);
    EXPECT_LT(at(2, 20, 128), 0.3f);
    EXPECT_LT(at(0, 235, 128), 0.3f);
    EXPECT_GT(at(2, 235, 128), 0.7f);
    for (float v : *pixels) {
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
    }
    EXPECT_FALSE(clipImagePixels(root.write(QStringLiteral("not-an-image.jpg"), "garbage")).has_value());
}

// Large JPEGs are decoded shrunk by the decoder (down to 1/8); the result
// stays within a small tolerance of the general decode (twice the target,
// then bilinear), orientation included.
TEST(ClipImagePreprocess, ShrunkJpegDecodeMatchesTheGeneralPath)
{
    kovi::media::ensureVips();
    kovi::test::TempRoot root;
    using vips::VImage;
    struct Case {
        int width, height, orientation;
    };
    for (const Case c : {Case{2400, 1800, 1}, Case{3200, 2100, 6}, Case{700, 900, 1}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " orientation " << c.orientation);
        const QString path = writePhoto(root, c.width, c.height, c.orientation);
        ASSERT_NO_FATAL_FAILURE(expectClosePixels(clipImagePixels(path), clipImagePixelsViaThumbnail(path)));
    }
}

// The analysis hands the encoder the image it decoded for all its steps (at
// the size text recognition wants, or just large enough for CLIP); the
// pixels stay within the same tolerance of those read from the file.
TEST(ClipImagePreprocess, DecodedImageGivesThePixelsOfItsFile)
{
    kovi::media::ensureVips();
    kovi::test::TempRoot root;
    struct Case {
        int width, height, orientation, decodedLongSide;
    };
    for (const Case c : {Case{2400, 1800, 6, 1826}, Case{3200, 2100, 1, 391}, Case{301, 257, 1, 301}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " decoded at " << c.decodedLongSide);
        const QString path = writePhoto(root, c.width, c.height, c.orientation);
        const auto decoded = kovi::media::DecodedImage::decode(kovi::media::ImageInput(path), c.decodedLongSide);
        ASSERT_TRUE(decoded.has_value());
        const QImage image = decoded->rgb();
        ASSERT_EQ(std::max(image.width(), image.height()), c.decodedLongSide);
        EXPECT_EQ(image.width() > image.height(), c.orientation == 1) << "upright";
        ASSERT_NO_FATAL_FAILURE(expectClosePixels(clipImagePixels(image), clipImagePixels(path)));
        // A copy made by Qt pads each row to 4 bytes.
        ASSERT_NO_FATAL_FAILURE(expectClosePixels(clipImagePixels(image.copy()), clipImagePixels(path)));
    }

    // Rows padded to 4 bytes (an odd width) and transparency over white.
    QImage clear(301, 300, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    for (int y = 150; y < 300; ++y)
        for (int x = 0; x < 301; ++x)
            clear.setPixelColor(x, y, QColor(10, 20, 200));
    const auto pixels = clipImagePixels(clear);
    ASSERT_TRUE(pixels.has_value());
    const size_t plane = 256 * 256;
    auto at = [&](int channel, int row, int col) { return (*pixels)[size_t(channel) * plane + size_t(row) * 256 + size_t(col)]; };
    EXPECT_NEAR(at(0, 10, 30), 1.0f, 0.01f);
    EXPECT_NEAR(at(2, 10, 200), 1.0f, 0.01f);
    EXPECT_NEAR(at(0, 250, 30), 10 / 255.0f, 0.01f);
    EXPECT_NEAR(at(2, 250, 200), 200 / 255.0f, 0.01f);
    EXPECT_FALSE(clipImagePixels(QImage()).has_value());
}

TEST_F(ClipEncoderSuite, ModelLoadsFromTheInstalledFilesOnly)
{
    kovi::test::TempRoot storage;
    const QString models = modelsDirectory(storage.path());
    int missingCalls = 0;
    TorchClipModel model({models, 2, [&] { ++missingCalls; }, {}});
    EXPECT_FALSE(model.isAvailable());
    EXPECT_FALSE(model.encodeText(QStringLiteral("a photo of a cat")).has_value());
    EXPECT_FALSE(model.encodeImage(writeRotatedFixture(storage)).has_value());
    EXPECT_GE(missingCalls, 1);

    // Install: the weights, a small merges file as the vocabulary, both markers.
    ASSERT_NO_FATAL_FAILURE(markInstalled(models));
    ASSERT_TRUE(QFile::copy(checkpoint, clipWeightsPath(models)));
    gzFile vocab = gzopen(QFile::encodeName(clipVocabularyPath(models)).constData(), "wb");
    ASSERT_NE(vocab, nullptr);
    const QByteArray merges = "#version\nh e\nl l\n";
    gzwrite(vocab, merges.constData(), unsigned(merges.size()));
    gzclose(vocab);

    EXPECT_TRUE(model.isAvailable());
    const auto text = model.encodeText(QStringLiteral("hello"));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(int(text->size()), model.dimension());
    EXPECT_NEAR(norm(*text), 1.0f, 1e-4);
    ASSERT_TRUE(model.encodeText(QString()).has_value());

    const QString image = writeRotatedFixture(storage);
    const auto results = model.encodeImages({image, storage.write(QStringLiteral("bad.jpg"), "nope"), image});
    ASSERT_EQ(results.size(), 3u);
    ASSERT_TRUE(results[0].has_value());
    EXPECT_FALSE(results[1].has_value());
    ASSERT_TRUE(results[2].has_value());
    EXPECT_NEAR(norm(*results[0]), 1.0f, 1e-4);
    EXPECT_GT(dot(*results[0], *results[2]), 0.9999f);
    const auto single = model.encodeImage(image);
    ASSERT_TRUE(single.has_value());
    EXPECT_GT(dot(*single, *results[0]), 0.9999f);

    // The image the analysis decoded gives the vector of its file.
    const QString photo = writePhoto(storage, 1600, 1200, 6);
    const auto decoded = kovi::media::DecodedImage::decode(kovi::media::ImageInput(photo), 1200);
    ASSERT_TRUE(decoded.has_value());
    const auto fromDecoded = model.encodeDecodedImage(decoded->rgb());
    const auto fromFile = model.encodeImage(photo);
    ASSERT_TRUE(fromDecoded.has_value());
    ASSERT_TRUE(fromFile.has_value());
    EXPECT_NEAR(norm(*fromDecoded), 1.0f, 1e-4);
    EXPECT_GE(dot(*fromDecoded, *fromFile), 0.99f);
    EXPECT_FALSE(model.encodeDecodedImage(QImage()).has_value());
}

// A batch is decoded largest file first and encoded as the pixels arrive,
// with more images than threads may hold decoded: every vector still lands
// in its own path's slot, unreadable files give nothing.
TEST_F(ClipEncoderSuite, BatchGivesEachPathItsOwnVector)
{
    kovi::test::TempRoot storage;
    const QString models = modelsDirectory(storage.path());
    ASSERT_NO_FATAL_FAILURE(markInstalled(models));
    ASSERT_TRUE(QFile::copy(checkpoint, clipWeightsPath(models))); // images need no vocabulary
    TorchClipModel model({models, 2, {}, {}});

    // Sizes in no particular order, so that the decode order is not the input order.
    const QStringList photos = {writePhoto(storage, 700, 900, 1), writePhoto(storage, 2400, 1800, 6),
                                writeRotatedFixture(storage), writePhoto(storage, 1600, 1200, 1)};
    const QString bad = storage.write(QStringLiteral("bad.jpg"), "nope");
    const QString missing = storage.file(QStringLiteral("missing.jpg"));
    const QStringList batch = {photos[0], bad, photos[1], photos[2], photos[3], missing,
                               photos[3], photos[1], photos[0], photos[2]};
    std::vector<std::vector<float>> alone;
    for (const QString& p : photos) {
        const auto v = model.encodeImage(p);
        ASSERT_TRUE(v.has_value());
        alone.push_back(*v);
    }
    const auto results = model.encodeImages(batch);
    ASSERT_EQ(results.size(), size_t(batch.size()));
    for (qsizetype i = 0; i < batch.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "entry " << i);
        const qsizetype photo = photos.indexOf(batch[i]);
        if (photo < 0) {
            EXPECT_FALSE(results[size_t(i)].has_value());
            continue;
        }
        ASSERT_TRUE(results[size_t(i)].has_value());
        EXPECT_GT(dot(*results[size_t(i)], alone[size_t(photo)]), 0.9999f);
        for (size_t other = 0; other < alone.size(); ++other)
            if (other != size_t(photo))
                EXPECT_LT(dot(*results[size_t(i)], alone[other]), 0.9999f) << "photo " << other;
    }
}

TEST_F(ClipEncoderSuite, BrokenWeightsMakeTheModelUnavailableUntilTheyChange)
{
    kovi::test::TempRoot storage;
    const QString models = modelsDirectory(storage.path());
    ASSERT_NO_FATAL_FAILURE(markInstalled(models));
    QFile weights(clipWeightsPath(models));
    ASSERT_TRUE(weights.open(QIODevice::WriteOnly));
    weights.write("truncated");
    weights.close();
    TorchClipModel model({models, 2, {}, {}});
    EXPECT_TRUE(model.isAvailable());
    EXPECT_FALSE(model.encodeImage(QStringLiteral("/nonexistent.jpg")).has_value());
    EXPECT_FALSE(model.isAvailable());

    ASSERT_TRUE(QFile::remove(clipWeightsPath(models)));
    ASSERT_TRUE(QFile::copy(checkpoint, clipWeightsPath(models)));
    EXPECT_TRUE(model.isAvailable());
}

TEST_F(ClipEncoderSuite, MissingTorchModuleMakesTheModelUnavailable)
{
    kovi::test::TempRoot storage;
    const QString models = modelsDirectory(storage.path());
    ASSERT_NO_FATAL_FAILURE(markInstalled(models));
    ASSERT_TRUE(QFile::copy(checkpoint, clipWeightsPath(models)));
    TorchClipModel model({models, 2, {}, storage.file(QStringLiteral("libkovi_clip_torch.so"))});
    EXPECT_FALSE(model.encodeImage(writeRotatedFixture(storage)).has_value());
    EXPECT_FALSE(model.isAvailable());
    EXPECT_FALSE(model.encodeText(QStringLiteral("a cat")).has_value());
}
