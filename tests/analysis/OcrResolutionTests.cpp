// The resolution a photo's text is read at: the density its file states
// where that is credible, else tesseract's own estimate from the text.
#include "JpegStating.h"
#include "analysis/AnalysisMedia.h"
#include "analysis/TesseractOcr.h"
#include "analysis/VisionPass.h"
#include "support/TempRoot.h"
#include "support/TextPhotos.h"

#include <QFile>
#include <QThread>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>

using namespace kovi;
using namespace kovi::analysis;

namespace {

QImage textImageOf(const QString& path)
{
    MediaStoreAnalysisMedia media;
    return media.measure(path, {ImageAnalysis::kOcrMaxPixels, false, false}).textImage;
}

} // namespace

TEST(OcrResolution, APhotoGoesByItsCredibleDensityElseByTheEstimate)
{
    const struct {
        double stated;
        int read;
        const char* why;
    } cases[] = {
        {0, TesseractOcr::kEstimatedResolution, "none stated"},
        {1, TesseractOcr::kEstimatedResolution, "bogus 1 dpi"},
        {25.4, TesseractOcr::kEstimatedResolution, "a reader's stand-in of one dot per millimetre"},
        {69, TesseractOcr::kEstimatedResolution, "below tesseract's credible range"},
        {72, TesseractOcr::kEstimatedResolution, "a camera's or editor's default"},
        {72.009, TesseractOcr::kEstimatedResolution, "72 dpi through dots per metre"},
        {96, TesseractOcr::kEstimatedResolution, "a screen's default"},
        {150, 150, "a scan's"},
        {193.6, 194, "300 dpi decoded at 65 %"},
        {300, 300, "a scan's"},
        {2400, 2400, "the credible top"},
        {2401, TesseractOcr::kEstimatedResolution, "beyond credible"},
        {1e9, TesseractOcr::kEstimatedResolution, "damaged"},
        {-5, TesseractOcr::kEstimatedResolution, "negative"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TesseractOcr::photoResolution(c.stated), c.read) << c.stated << " dpi: " << c.why;
}

// The density reaches the recogniser with the decoded picture, scaled by
// the decode; a file stating none (or a bogus 1 dpi) leaves the picture's
// density as every new image has it.
TEST(OcrResolution, TheDecodedPictureCarriesTheFilesDensityAtItsSize)
{
    test::TempRoot root;
    const int unstated = QImage(1, 1, QImage::Format_RGB888).dotsPerMeterY();
    const struct {
        QSize size;
        int dpi;
        double expected; // 0: unstated
    } cases[] = {
        {{800, 600}, 0, 0},
        {{800, 600}, 1, 0},
        {{800, 600}, 72, 72},
        {{800, 600}, 300, 300},
        {{800, 600}, 65535, 65535}, // the most a JFIF header holds
        // 6 MP decoded within 2.5 MP: at sqrt(2.5 / 6) of its size.
        {{3000, 2000}, 300, 300 * std::sqrt(ImageAnalysis::kOcrMaxPixels / 6e6)},
    };
    for (const auto& c : cases) {
        QImage image(c.size, QImage::Format_RGB32);
        image.fill(QColor(120, 140, 160));
        const QString path = root.file(QStringLiteral("d%1-%2.jpg").arg(c.dpi).arg(c.size.width()));
        ASSERT_TRUE(kovi::test::saveJpegStating(image, c.dpi, path));
        const QImage decoded = textImageOf(path);
        ASSERT_FALSE(decoded.isNull()) << path.toStdString();
        if (c.expected == 0)
            EXPECT_EQ(decoded.dotsPerMeterY(), unstated) << c.dpi << " dpi";
        else
            EXPECT_NEAR(decoded.dotsPerMeterY() * 0.0254, c.expected, 1.0) << c.dpi << " dpi, " << c.size.width();
        // With the CLIP input asked for too, both are one decoded copy, the
        // density on it: stating it must not copy every pixel.
        MediaStoreAnalysisMedia media;
        const auto both = media.measure(path, {ImageAnalysis::kOcrMaxPixels, false, false, 224});
        ASSERT_FALSE(both.textImage.isNull() || both.clipImage.isNull()) << path.toStdString();
        EXPECT_EQ(both.textImage.constBits(), both.clipImage.constBits()) << c.dpi << " dpi, " << c.size.width();
        EXPECT_EQ(both.textImage.dotsPerMeterY(), decoded.dotsPerMeterY()) << c.dpi << " dpi";
    }
}

// A photographed sign whose text is too tall for a made-up 96 dpi: read
// whether its file states no density, a bogus or default one, or a scan's.
TEST(OcrResolution, ReadsASignWhateverDensityItsFileClaims)
{
    test::TempRoot root;
    test::TextPhotoSeries series(777);
    test::TextPhoto photo;
    for (int i = 0; i < 8; ++i)
        photo = series.next();
    ASSERT_EQ(photo.text, QStringLiteral("EMERGENCY EXIT"));

    TesseractOcr ocr;
    const ImageAnalysis analysis(&ocr, nullptr, nullptr);
    for (const int dpi : {0, 1, 72, 96, 300}) {
        const QString path = root.file(QStringLiteral("sign-%1.jpg").arg(dpi));
        ASSERT_TRUE(kovi::test::saveJpegStating(photo.image, dpi, path));
        const QString text = analysis.recognizeText(textImageOf(path)).value_or(QString());
        for (const char* word : {"EMERGENCY", "EXIT"})
            EXPECT_TRUE(text.contains(QLatin1String(word))) << dpi << " dpi: " << word << " in " << text.toStdString();
    }
}

// The analyzer pauses readings while a motion is on screen: the recogniser
// stops between words for its pause, and the reading goes on whole, or ends
// with nothing read when the pause says so.
TEST(OcrPause, AReadingWaitsInItsPauseBetweenWordsAndReadsTheSame)
{
    test::TextPhotoSeries series(777);
    test::TextPhoto photo;
    for (int i = 0; i < 8; ++i)
        photo = series.next();
    TesseractOcr ocr;
    const auto unpaused = ocr.read(photo.image);
    ASSERT_TRUE(unpaused);

    std::atomic<int> pauses{0};
    ocr.setPausePoint([&] {
        if (pauses++ == 0)
            QThread::msleep(50); // a hold the reading waits out
        return false;
    });
    const auto paused = ocr.read(photo.image);
    ASSERT_TRUE(paused);
    EXPECT_GT(pauses, 1);
    EXPECT_EQ(paused->lines, unpaused->lines);
    EXPECT_EQ(paused->tagLines, unpaused->tagLines);

    // A pause that ends the reading (the analyzer stopping) reads nothing,
    // not the part read so far.
    std::atomic<int> stops{0};
    ocr.setPausePoint([&] { return ++stops >= 3; });
    EXPECT_FALSE(ocr.read(photo.image).has_value());
    EXPECT_GE(stops, 3);

    ocr.setPausePoint({});
    const int before = stops;
    EXPECT_EQ(ocr.read(photo.image)->lines, unpaused->lines);
    EXPECT_EQ(stops, before);
}
