// The text of photos as the analysis reads it: a sign on a plain wall (a
// flat ground, most of its pixels in a few greys, as in a screenshot) is
// read as a photo; the words a photo's texture makes are searched for but
// never become tags; screenshots are still read exactly.
#include "JpegStating.h"
#include "AnalyzerFixture.h"
#include "analysis/AnalysisMedia.h"
#include "analysis/TesseractOcr.h"
#include "analysis/VisionPass.h"
#include "store/ClipModel.h"
#include "support/TempRoot.h"

#include <QFile>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cmath>
#include <gtest/gtest.h>

using namespace kovi;
using namespace kovi::analysis;

namespace {

struct WallSign {
    QSize size;
    QColor wall;
    QColor plate; // invalid: the letters are painted on the wall itself
    QColor ink;
    const char* text;
    const char* family;
    int pixelSize;
    double degrees; // the sign's tilt
    int dpi;        // stated in the JPEG's header; 0: none
};

// The wall with its sign as drawn: flat greys, neighbours of one grey.
QImage drawn(const WallSign& s)
{
    QImage image(s.size, QImage::Format_RGB32);
    image.fill(s.wall);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        QFont font(QString::fromLatin1(s.family));
        font.setPixelSize(s.pixelSize);
        font.setBold(true);
        p.setFont(font);
        const QString text = QString::fromLatin1(s.text);
        const QRectF box = QFontMetricsF(font).boundingRect(QRectF(0, 0, 4000, 4000), Qt::AlignCenter, text);
        const double margin = s.pixelSize * 0.7;
        p.translate(s.size.width() * 0.45, s.size.height() * 0.55);
        p.rotate(s.degrees);
        const QRectF plate(-box.width() / 2 - margin, -box.height() / 2 - margin, box.width() + 2 * margin,
                           box.height() + 2 * margin);
        if (s.plate.isValid())
            p.fillRect(plate, s.plate);
        p.setPen(s.ink);
        p.drawText(plate, Qt::AlignCenter, text);
    }
    return image;
}

// The drawn sign with a slight blur (a 3 x 3 box, twice) and mild noise
// (about two levels either way), as a phone photographs it.
QImage photographed(const WallSign& s)
{
    QImage image = drawn(s);
    for (int round = 0; round < 2; ++round) {
        const QImage source = image.copy();
        for (int y = 1; y + 1 < image.height(); ++y) {
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 1; x + 1 < image.width(); ++x) {
                int r = 0, g = 0, b = 0;
                for (int dy = -1; dy <= 1; ++dy) {
                    const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y + dy));
                    for (int dx = -1; dx <= 1; ++dx) {
                        r += qRed(in[x + dx]);
                        g += qGreen(in[x + dx]);
                        b += qBlue(in[x + dx]);
                    }
                }
                out[x] = qRgb(r / 9, g / 9, b / 9);
            }
        }
    }
    QRandomGenerator rng(7);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int n = int(rng.bounded(3)) + int(rng.bounded(3)) - 2;
            const QRgb c = line[x];
            line[x] = qRgb(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255),
                           std::clamp(qBlue(c) + n, 0, 255));
        }
    }
    return image;
}

// Foliage: thousands of small leaves of many greens, which tesseract reads as
// runs of short words, some of them in its dictionary ("ear", "pan").
QImage foliage(QSize size, quint32 seed)
{
    QRandomGenerator rng(seed);
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(rng.bounded(360), 80, 150));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const int leaves = size.width() * size.height() / 210;
    for (int i = 0; i < leaves; ++i) {
        const double x = rng.bounded(size.width()), y = rng.bounded(size.height());
        p.save();
        p.translate(x, y);
        p.rotate(rng.bounded(360));
        p.setBrush(QColor::fromHsv(90 + rng.bounded(60), 150, 40 + rng.bounded(180)));
        p.drawEllipse(QRectF(-12, -4, 24 + rng.bounded(12), 8));
        p.restore();
    }
    return image;
}

QImage textImageOf(const QString& path)
{
    MediaStoreAnalysisMedia media;
    return media.measure(path, {ImageAnalysis::kOcrMaxPixels, false, false}).textImage;
}

const WallSign kWallSigns[] = {
    {{1280, 960}, QColor(170, 190, 178), QColor(246, 246, 240), QColor(30, 32, 36), "Quiet please\nReading room",
     "DejaVu Sans", 26, -3.5, 0},
    {{1600, 1200}, QColor(236, 228, 210), QColor(), QColor(150, 30, 30), "Keep this door\nclosed", "DejaVu Sans", 30,
     4.0, 96},
    {{1600, 1200}, QColor(205, 218, 236), QColor(240, 236, 220), QColor(40, 52, 60), "Studio", "DejaVu Serif", 130,
     2.5, 72},
    {{1280, 960}, QColor(214, 170, 140), QColor(40, 52, 60), QColor(240, 240, 232), "Tea room\nUpstairs",
     "DejaVu Sans Condensed", 44, -5.0, 1},
};

} // namespace

// A sign photographed on a plain painted wall: a flat ground, mild noise,
// the plate a few degrees off level, a slight blur. Most of its pixels sit
// in a few greys, as a screenshot's do; it is read as a photo as well.
TEST(PhotoText, ASignOnAPlainWallIsRead)
{
    test::TempRoot root;
    TesseractOcr ocr;
    const ImageAnalysis analysis(&ocr, nullptr, nullptr);
    for (const WallSign& sign : kWallSigns) {
        const QString path = root.file(QStringLiteral("wall-%1.jpg").arg(QLatin1String(sign.text).left(4)));
        ASSERT_TRUE(kovi::test::saveJpegStating(photographed(sign), sign.dpi, path, 85));
        const QString text = analysis.recognizeText(textImageOf(path)).value_or(QString());
        for (const QString& word : QString::fromLatin1(sign.text).split(QRegularExpression(QStringLiteral("\\s+"))))
            EXPECT_TRUE(text.contains(word, Qt::CaseInsensitive))
                << word.toStdString() << " of \"" << sign.text << "\" in \"" << text.toStdString() << "\"";
    }
}

// Screenshots, however flat, are read exactly, and every word of them may
// lend tags: dark and light windows, in PNG and as a JPEG of quality 70
// shared from a phone.
TEST(PhotoText, ScreenshotsAreReadExactly)
{
    test::TempRoot root;
    TesseractOcr ocr;
    const ImageAnalysis analysis(&ocr, nullptr, nullptr);
    const struct {
        QColor paper, ink;
        const char* format;
    } cases[] = {
        {Qt::white, Qt::black, "PNG"},
        {QColor(32, 33, 36), QColor(220, 220, 220), "PNG"},
        {QColor(245, 245, 247), QColor(30, 30, 30), "JPEG"},
    };
    const QStringList lines{QStringLiteral("Volunteers bring tools and compost to the north beds at nine"),
                            QStringLiteral("Please read the watering schedule before the weekend")};
    for (const auto& c : cases) {
        QImage image(1200, 400, QImage::Format_RGB32);
        image.fill(c.paper);
        {
            QPainter p(&image);
            p.fillRect(QRect(0, 0, 1200, 32), c.paper.darker(115));
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(16);
            p.setFont(font);
            p.setPen(c.ink);
            p.drawText(QRect(40, 80, 1120, 300), Qt::AlignLeft | Qt::AlignTop, lines.join(QLatin1Char('\n')));
        }
        const QString path = root.file(QStringLiteral("shot-%1.%2").arg(c.paper.name().mid(1), QLatin1String(c.format)));
        ASSERT_TRUE(image.save(path, c.format, 70));
        const auto reading = analysis.read(textImageOf(path));
        ASSERT_TRUE(reading.has_value());
        EXPECT_EQ(reading->lines, lines) << c.format << " on " << c.paper.name().toStdString();
        EXPECT_EQ(reading->tagLines, lines) << c.format << " on " << c.paper.name().toStdString();
    }
}

namespace {

// The analyzer over the real recogniser and media store, without language
// models or CLIP: the photo's tags are its text's alone.
class PhotoTextTags : public test::AnalyzerTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        makeRealAnalyzer(realMedia, tesseract);
    }

    store::Clip* photoClip(const QImage& image, const QString& name)
    {
        EXPECT_TRUE(image.save(root.file(name), "JPEG", 85));
        store::Clip* clip = newClip(QStringLiteral("IMG_4%1").arg(name.size()), name);
        save();
        return clip;
    }

    TesseractOcr tesseract;
    MediaStoreAnalysisMedia realMedia;
};

} // namespace

// The words tesseract makes of leaves are kept for search, but none is read
// with confidence as a line of text, so none becomes a tag; the sign on the
// wall lends its nouns.
TEST_F(PhotoTextTags, ATexturesWordsLendNoTagsASignsDo)
{
    store::Clip* leaves = photoClip(foliage({1000, 750}, 6), QStringLiteral("leaves.jpg"));
    store::Clip* sign = photoClip(photographed({{1280, 960}, QColor(205, 218, 200), QColor(246, 246, 240),
                                                QColor(28, 30, 36), "Fresh bread\nBakery", "DejaVu Sans", 40, 3.0, 0}),
                                  QStringLiteral("sign.jpg"));
    ASSERT_TRUE(analyze(leaves));
    ASSERT_TRUE(analyze(sign));
    leaves = reread(leaves);
    sign = reread(sign);
    ASSERT_FALSE(leaves->ocrText().value_or(QString()).isEmpty()) << "the leaves are read as words";
    EXPECT_TRUE(leaves->nonColorTagTitles().isEmpty())
        << leaves->nonColorTagTitles().join(QLatin1Char(',')).toStdString()
        << " of what was read: " << leaves->ocrText().value_or(QString()).toStdString();
    const QStringList tags = sign->nonColorTagTitles();
    for (const char* noun : {"bread", "bakery"})
        EXPECT_TRUE(tags.contains(QLatin1String(noun)))
            << noun << " in " << tags.join(QLatin1Char(',')).toStdString() << "; read "
            << sign->ocrText().value_or(QString()).toStdString();
}

// The same signs drawn without a camera's blur and noise, as an editor
// exports them: taken for screenshots, read at a screen's resolution, where
// their text is too large or tilted for that reading it is read as a photo.
TEST(PhotoText, ADrawnSignTheScreenReadingMissesIsReadAsAPhoto)
{
    test::TempRoot root;
    TesseractOcr ocr;
    const ImageAnalysis analysis(&ocr, nullptr, nullptr);
    for (const WallSign& sign : kWallSigns) {
        const QString path = root.file(QStringLiteral("drawn-%1.png").arg(QLatin1String(sign.text).left(4)));
        ASSERT_TRUE(drawn(sign).save(path, "PNG"));
        const QString text = analysis.recognizeText(textImageOf(path)).value_or(QString());
        for (const QString& word : QString::fromLatin1(sign.text).split(QRegularExpression(QStringLiteral("\\s+"))))
            EXPECT_TRUE(text.contains(word, Qt::CaseInsensitive))
                << word.toStdString() << " of \"" << sign.text << "\" in \"" << text.toStdString() << "\"";
    }
}

namespace {

using PhotoTextFakes = test::AnalyzerTest;

} // namespace

// Without a language model, the words of a reading that are not sure enough
// to lend tags are still the clip's searchable text, and lend no tag.
TEST_F(PhotoTextFakes, OnlyTheWordsSureToBeTextLendTags)
{
    clipModel.available = false;
    ocr.lines = QStringList{QStringLiteral("Bread Bakery"), QStringLiteral("ear pan set")};
    ocr.tagLines = QStringList{QStringLiteral("Bread Bakery")};
    store::Clip* clip = imageClip();
    ASSERT_TRUE(analyze(clip));
    clip = reread(clip);
    EXPECT_EQ(clip->ocrText(), QStringLiteral("Bread Bakery ear pan set"));
    EXPECT_EQ(clip->taggedBy(), QStringLiteral("vision"));
    const QStringList tags = clip->nonColorTagTitles();
    const std::string shown = tags.join(QLatin1Char(',')).toStdString();
    for (const char* kept : {"bread", "bakery"})
        EXPECT_TRUE(tags.contains(QLatin1String(kept))) << kept << " in " << shown;
    for (const char* left : {"ear", "pan", "set"})
        EXPECT_FALSE(tags.contains(QLatin1String(left))) << left << " in " << shown;
}
