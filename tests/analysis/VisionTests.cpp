/*
 * Checks the parts that turn a picture into searchable data, and the two system readings of power
 * and memory, against files written to a temporary root. In the recognition tests a picture is
 * saved, decoded once by the media step to the sizes asked for, and the resulting text image goes
 * to the recogniser. The label tests replace the encoders with a fake whose vectors are set by
 * hand, so scores and batch counts are predictable. Labels need prepare() to succeed before
 * classify() gives an answer. Throughout, "nothing found" (an empty value) is told apart from
 * "could not be done" (no value).
 */
#include "Fakes.h"
#include "analysis/AnalysisMedia.h"
#include "analysis/EmbeddingText.h"
#include "analysis/LabelClassifier.h"
#include "analysis/MemoryPressure.h"
#include "analysis/PowerSource.h"
#include "analysis/TesseractOcr.h"
#include "analysis/VisionPass.h"
#include "media/ImageSizing.h"
#include "support/RenderedText.h"
#include "support/TempRoot.h"
#include "support/TextPhotos.h"

#include <QCryptographicHash>
#include <QFile>
#include <QPainter>
#include <gtest/gtest.h>

using namespace kovi;
using namespace kovi::analysis;

TEST(Tesseract, ReadsALineOfRenderedText)
{
    test::TempRoot root;
    const QImage image = test::renderedText(QSize(900, 160), QRect(20, 40, 860, 80), 48,
                                            QStringLiteral("Quarterly Sales Dashboard"));
    const QString path = root.file(QStringLiteral("text.png"));
    ASSERT_TRUE(image.save(path));

    TesseractOcr ocr;
    MediaStoreAnalysisMedia media;
    // Only the recogniser is handed in. With both other parts null, embed() below has to leave the
    // feature print unset rather than fail.
    ImageAnalysis analysis(&ocr, nullptr, nullptr);
    auto textOf = [&](const QString& file) {
        // The braces ask for a text image of at most kOcrMaxPixels and for neither preview nor
        // thumbnail, so the helper follows the path from file to text and nothing else.
        return analysis.recognizeText(media.measure(file, {ImageAnalysis::kOcrMaxPixels, false, false}).textImage);
    };
    const auto text = textOf(path);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, QStringLiteral("Quarterly Sales Dashboard"));
    VisionPass pass;
    analysis.embed(image, 12, 0.2f, pass);
    EXPECT_FALSE(pass.featurePrintBase64.has_value()) << "no CLIP, no feature print";

    QImage blank(400, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_EQ(ocr.recognizeLines(blank), QStringList{}) << "no text is empty, not absent";
    // A file that cannot be read yields a null text image, which must come out as no value; the
    // blank page above yields an empty list. Callers can thus tell a page without text from a
    // failed read.
    EXPECT_FALSE(textOf(root.file(QStringLiteral("missing.png"))).has_value());
}

// One decode of the file serves the text-recognition input, the preview, the
// card thumbnail and the colours, each at its own size.
TEST(AnalysisMediaTest, OneDecodeServesEveryProductAtItsSize)
{
    test::TempRoot root;
    struct Case {
        const char* name;
        QSize size;
        QColor fill;
        bool transparent;
    };
    // The wide picture has to shrink for CLIP (short side 1000 to 256), the small one is below
    // every target size and so shows that nothing is enlarged, and the last one carries alpha.
    const Case cases[] = {
        {"wide.png", {4000, 1000}, QColor(20, 40, 220), false},
        {"small.png", {30, 20}, QColor(20, 40, 220), false},
        {"clear.png", {200, 100}, QColor(200, 30, 30), true},
    };
    MediaStoreAnalysisMedia media;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image(c.size, c.transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        image.fill(c.fill);
        // Only the top 10 of 100 rows become transparent. The bottom row keeps the fill for the
        // pixel check below, and red still covers 90 % of the picture for the colour tag.
        if (c.transparent)
            for (int y = 0; y < 10; ++y)
                for (int x = 0; x < c.size.width(); ++x)
                    image.setPixelColor(x, y, Qt::transparent);
        const QString path = root.file(QString::fromLatin1(c.name));
        // PNG is lossless, whatever the quality argument, so the fill colour can later be compared
        // exactly.
        ASSERT_TRUE(image.save(path, "PNG", 1));

        const auto m = media.measure(path, {ImageAnalysis::kOcrMaxPixels, true, true, ImageAnalysis::kClipShortSide});
        const double pixels = double(c.size.width()) * c.size.height();
        ASSERT_FALSE(m.textImage.isNull());
        // Colour for the recogniser, grey where alpha would decide what shows.
        EXPECT_EQ(m.textImage.format(), c.transparent ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
        // The slack of 0.1 % allows for width and height being rounded to whole pixels.
        EXPECT_LE(double(m.textImage.width()) * m.textImage.height(), ImageAnalysis::kOcrMaxPixels * 1.001);
        if (pixels <= ImageAnalysis::kOcrMaxPixels)
            EXPECT_EQ(m.textImage.size(), c.size) << "never enlarged";
        EXPECT_NEAR(double(m.textImage.width()) / m.textImage.height(), double(c.size.width()) / c.size.height(), 0.02);

        // The CLIP input: colour, alpha kept, short side at least 256 unless
        // the file is smaller.
        ASSERT_FALSE(m.clipImage.isNull());
        EXPECT_EQ(m.clipImage.format(), c.transparent ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
        // Samples the middle of the last row, which is opaque in all three cases.
        EXPECT_EQ(m.clipImage.pixelColor(m.clipImage.width() / 2, m.clipImage.height() - 1).rgb(), c.fill.rgb());
        // Expected minimum: 256 for the wide picture, 20 for the small one and 100 for the clear
        // one.
        EXPECT_GE(std::min(m.clipImage.width(), m.clipImage.height()),
                  std::min({ImageAnalysis::kClipShortSide, c.size.width(), c.size.height()}));

        ASSERT_TRUE(m.preview.has_value());
        const QImage preview = QImage::fromData(*m.preview);
        // The longer side is 48 for the wide and clear pictures, but stays 30 for the small one.
        EXPECT_EQ(std::max(preview.width(), preview.height()), std::min(48, std::max(c.size.width(), c.size.height())));
        EXPECT_EQ(m.preview->startsWith("\x89PNG"), c.transparent) << "PNG only for transparency";

        ASSERT_TRUE(m.thumbnail.has_value());
        const QImage thumb = QImage::fromData(*m.thumbnail);
        EXPECT_EQ(std::max(thumb.width(), thumb.height()),
                  std::min(media::thumbnailPixelSizeForImage(c.size.width(), c.size.height()),
                           std::max(c.size.width(), c.size.height())));
        // value(0) gives an empty string when there are no tags, so the comparison fails cleanly
        // instead of reading past the end.
        EXPECT_EQ(m.colors.tags.value(0), c.transparent ? QStringLiteral("red") : QStringLiteral("blue"));
    }

    // Only what is asked for is made; an unreadable file gives nothing.
    const auto colorsOnly = media.measure(root.file(QStringLiteral("wide.png")), {});
    // Empty needs still produce the colours, which have no switch here; every other product stays
    // absent.
    EXPECT_TRUE(colorsOnly.textImage.isNull());
    EXPECT_FALSE(colorsOnly.preview || colorsOnly.thumbnail);
    EXPECT_FALSE(colorsOnly.colors.palette.isEmpty());
    EXPECT_TRUE(colorsOnly.clipImage.isNull());
    AnalysisMedia::Needs clipOnly;
    clipOnly.clipShortSide = ImageAnalysis::kClipShortSide;
    const auto clipInput = media.measure(root.file(QStringLiteral("wide.png")), clipOnly);
    // 4000 x 1000 scaled to a short side of 256 is 1024 x 256.
    EXPECT_EQ(clipInput.clipImage.size(), QSize(1024, 256)) << "decoded just large enough for CLIP";
    const auto missing = media.measure(root.file(QStringLiteral("missing.png")), {ImageAnalysis::kOcrMaxPixels, true, true});
    EXPECT_TRUE(missing.textImage.isNull());
    EXPECT_FALSE(missing.preview || missing.thumbnail || !missing.colors.tags.isEmpty());
}

TEST(Vision, LabelsComeFromTheImageVectorWithMappedConfidences)
{
    test::TempRoot root;
    test::FakeClip clip;
    // Prompts without an entry of their own get this vector, at right angles to the one for
    // "screenshot". Only the two prompts below have a first component, and only they are expected
    // as labels.
    clip.fallbackText = std::vector<float>{0, 1, 0, 0};
    clip.texts.insert(QStringLiteral("a photo of screenshot"), {1, 0, 0, 0});
    clip.texts.insert(QStringLiteral("a photo of street art"), {0.25f, 0.968f, 0, 0});
    const QString modelFile = root.write(QStringLiteral("model.pt"), "weights");
    LabelClassifier labels(&clip, root.path(), modelFile);
    EXPECT_FALSE(labels.classify(clip.image, 12, 0.2f).has_value()) << "no answer, and no wait, before the vectors";
    ASSERT_TRUE(labels.prepare());
    const int prompts = int(LabelClassifier::labelNames().size());
    // Division rounded up, so a last, partly filled batch counts too: 10 prompts in batches of 4
    // would be (10 + 3) / 4 = 3.
    EXPECT_EQ(clip.textBatches, (prompts + LabelClassifier::kBatchSize - 1) / LabelClassifier::kBatchSize)
        << "the prompts go through the batch path";
    EXPECT_EQ(clip.textCalls, 0);
    const QList<Label> out = labels.classify(clip.image, 12, 0.2f).value_or(QList<Label>());
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(out[0].first, QStringLiteral("screenshot"));
    // The label keeps an underscore where its prompt has a space.
    EXPECT_EQ(out[1].first, QStringLiteral("street_art"));
    EXPECT_FLOAT_EQ(out[1].second, 0.5f);
    // A limit of 0 gives an empty list, not a missing one: once prepared, classify() does have an
    // answer.
    EXPECT_TRUE(labels.classify(clip.image, 0, 0.2f).value().isEmpty());
    EXPECT_TRUE(labels.classify({1, 0}, 12, 0.2f).value().isEmpty()) << "another dimension";

    // A second classifier for the same model digest reads the cached vectors.
    ASSERT_TRUE(QFile::exists(labels.cacheFilePath()));
    // The cache is named after the SHA-256 of the model file's content, so other weights lead to
    // another file and never to these vectors.
    EXPECT_TRUE(labels.cacheFilePath().endsWith(QString::fromLatin1(
        QCryptographicHash::hash("weights", QCryptographicHash::Sha256).toHex() + ".bin")));
    // The count is taken before the second classifier prepares; if it is unchanged afterwards, the
    // vectors came from the cache and not from the encoder.
    const int batches = clip.textBatches;
    LabelClassifier again(&clip, root.path(), modelFile);
    ASSERT_TRUE(again.prepare());
    EXPECT_EQ(again.classify(clip.image, 12, 0.2f), out);
    EXPECT_EQ(clip.textBatches, batches);

    // The documented anchors of the mapping.
    EXPECT_NEAR(LabelClassifier::confidenceForSimilarity(0.215f), 0.2f, 0.01f);
    // The useful similarities lie close together: 0.2 maps below 0.12, 0.215 to about 0.2 and
    // 0.234 to about 0.34, so a small shift in the mapping changes which labels pass.
    EXPECT_NEAR(LabelClassifier::confidenceForSimilarity(0.234f), 0.34f, 0.01f);
    EXPECT_LT(LabelClassifier::confidenceForSimilarity(0.2f), 0.12f);
    EXPECT_GE(LabelClassifier::labelNames().size(), 300);
    EXPECT_TRUE(LabelClassifier::labelNames().contains(QStringLiteral("consumer_electronics")));
}

// Making the label vectors stops once asked to (while the model file is
// hashed, or at the next prompt), keeps nothing half made and leaves
// classify() answering at once meanwhile.
TEST(Vision, LabelVectorsStopBetweenBatchesAndNeverHoldUpClassify)
{
    test::TempRoot root;
    test::FakeClip clip;
    const QString modelFile = root.write(QStringLiteral("model.pt"), "weights");
    // One classifier serves the whole test, so a stopped or failed prepare() must leave it able to
    // start again.
    LabelClassifier labels(&clip, root.path(), modelFile);
    const std::atomic<bool> quitting{true};
    EXPECT_FALSE(labels.prepare(&quitting));
    EXPECT_EQ(clip.textBatches, 0) << "stopped while the model file is hashed: no prompt begins";

    std::atomic<bool> stop{false};
    // Runs inside prepare(), while the vectors are half made. A classify() that waited for
    // prepare() to end would hang here.
    clip.beforeTextBatch = [&] {
        EXPECT_FALSE(labels.classify(clip.image, 12, 0.2f).has_value());
        if (clip.textBatches == 2)
            stop = true;
    };
    EXPECT_FALSE(labels.prepare(&stop));
    // The flag is raised during the second batch: that batch finishes and a third never begins.
    EXPECT_EQ(clip.textBatches, 2);
    EXPECT_FALSE(labels.isReady());
    EXPECT_FALSE(QFile::exists(labels.cacheFilePath())) << "no cache of a part";

    clip.beforeTextBatch = nullptr;
    clip.available = false;
    EXPECT_FALSE(labels.prepare()) << "the encoders failed: nothing is kept";
    EXPECT_FALSE(labels.isReady());
    clip.available = true;
    EXPECT_TRUE(labels.prepare());
    EXPECT_TRUE(labels.classify(clip.image, 12, 0.2f).has_value());
    EXPECT_TRUE(QFile::exists(labels.cacheFilePath())) << "the hash given up at first is made again";
}

TEST(Vision, VectorsRoundTripThroughTheirStoredText)
{
    const std::vector<float> v{1.0f, -0.5f, 0.25f};
    // Three floats of 4 bytes make 12 bytes, hence 16 characters without padding. The literal pins
    // the stored layout; a change of byte order would make vectors already saved unreadable.
    EXPECT_EQ(vectorToBase64(v), QStringLiteral("AACAPwAAAL8AAIA+"));
    EXPECT_EQ(vectorFromBase64(vectorToBase64(v)), v);
    // Valid base64, but a single byte is not a whole float, so the length is checked as well as
    // the alphabet.
    EXPECT_FALSE(vectorFromBase64(QStringLiteral("AA==")).has_value());
    EXPECT_FALSE(vectorFromBase64(QStringLiteral("not base64!")).has_value());
}

TEST(SystemSources, PowerAndMemoryPressureAreReadFromTheKernelFiles)
{
    test::TempRoot root;
    // Lays out one supply as the kernel does: a folder with a type file and one state file, each
    // value ending in a newline.
    auto supply = [&](const QString& name, const QByteArray& type, const QByteArray& key, const QByteArray& value) {
        QDir().mkpath(root.file(name));
        root.write(name + QStringLiteral("/type"), type + "\n");
        root.write(name + QStringLiteral("/") + QString::fromLatin1(key), value + "\n");
    };
    supply(QStringLiteral("BAT0"), "Battery", "status", "Discharging");
    EXPECT_TRUE(SysfsPowerSource(root.path()).isOnBattery());
    supply(QStringLiteral("AC"), "Mains", "online", "1");
    // The battery still says "Discharging" at this point; a mains supply that is online outweighs
    // it.
    EXPECT_FALSE(SysfsPowerSource(root.path()).isOnBattery());
    EXPECT_FALSE(SysfsPowerSource(root.file(QStringLiteral("none"))).isOnBattery()) << "unreadable: not on battery";

    const QString high =
        root.write(QStringLiteral("high"), "some avg10=12.50 avg60=1.00 avg300=0.00 total=5\nfull avg10=0.00\n");
    // The "some" line decides: its 12.50 counts as pressure although "full" is 0.00, while 3.00
    // below does not.
    EXPECT_TRUE(ProcMemoryPressure(high).isUnderPressure());
    const QString low = root.write(QStringLiteral("pressure"), "some avg10=3.00 avg60=1.00 avg300=0.00 total=5\n");
    EXPECT_FALSE(ProcMemoryPressure(low).isUnderPressure());
    EXPECT_FALSE(ProcMemoryPressure(root.file(QStringLiteral("none"))).isUnderPressure()) << "unreadable: no pressure";
}

// Text on a sign in a photo: read although tesseract is unsure of its line,
// and though in grey its letters hardly part from the plate.
TEST(Tesseract, ReadsTheSignOfAPhoto)
{
    test::TempRoot root;
    // The seed fixes the series, so the photo drawn second is the same on every run.
    test::TextPhotoSeries series(20261225);
    (void)series.next();
    const test::TextPhoto photo = series.next();
    // Stops here if the series no longer yields this sign, so that a changed generator is not
    // mistaken for a recogniser that reads badly.
    ASSERT_EQ(photo.text, QStringLiteral("Coffee Tea Cake\nTake away"));
    const QString path = root.file(QStringLiteral("sign.jpg"));
    ASSERT_TRUE(photo.image.save(path, "JPEG", 80));

    TesseractOcr ocr;
    MediaStoreAnalysisMedia media;
    const ImageAnalysis analysis(&ocr, nullptr, nullptr);
    const QString text =
        analysis.recognizeText(media.measure(path, {ImageAnalysis::kOcrMaxPixels, false, false}).textImage)
            .value_or(QString());
    // Looks for each word by itself, so line breaks, order and stray characters around the words
    // do not matter.
    for (const char* word : {"Coffee", "Tea", "Cake", "Take", "away"})
        EXPECT_TRUE(text.contains(QLatin1String(word))) << word << " in " << text.toStdString();
}
