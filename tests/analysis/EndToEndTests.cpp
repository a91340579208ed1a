#include "AnalyzerFixture.h"
#include "analysis/AnalysisMedia.h"
#include "analysis/TesseractOcr.h"
#include "store/ClipModel.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace kovi;

namespace {

// The analyzer with the real text recogniser and media store, no CLIP model
// and no language model: what a fresh install does with a screenshot.
class EndToEnd : public test::AnalyzerTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        analysis::ClipAnalyzer::Services s;
        s.store = controller.get();
        s.defaults = defaults.get();
        s.clock = &clock;
        s.progress = &progress;
        s.power = &power;
        s.media = &realMedia;
        s.ocr = &tesseract;
        s.text = &test::dictionaryTextAnalysis();
        analyzer = std::make_unique<analysis::ClipAnalyzer>(std::move(s));
    }

    // A blue screenshot whose white top half shows one line of text.
    store::Clip* screenshot(const QString& fileName, const QString& text)
    {
        QImage image(1000, 300, QImage::Format_RGB32);
        image.fill(QColor(30, 90, 200));
        {
            QPainter p(&image);
            p.fillRect(QRect(0, 0, 1000, 150), Qt::white);
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(44);
            p.setFont(font);
            p.setPen(Qt::black);
            p.drawText(QRect(30, 30, 940, 90), Qt::AlignLeft | Qt::AlignVCenter, text);
        }
        EXPECT_TRUE(image.save(root.file(fileName)));
        store::Clip* clip = newClip(QStringLiteral("Screenshot 2026-12-17"), fileName);
        save();
        return clip;
    }

    analysis::TesseractOcr tesseract;
    analysis::MediaStoreAnalysisMedia realMedia;
};

} // namespace

TEST_F(EndToEnd, AScreenshotWithTextEndsWithItsTextColoursAndTags)
{
    store::Clip* clip = screenshot(QStringLiteral("shot.png"), QStringLiteral("Monthly garden planner"));
    ASSERT_TRUE(analyze(clip));
    clip = reread(clip);
    EXPECT_EQ(clip->ocrText(), QStringLiteral("Monthly garden planner"));
    EXPECT_EQ(clip->taggedBy(), QStringLiteral("vision"));
    EXPECT_TRUE(clip->paletteData().has_value());
    EXPECT_TRUE(clip->previewData().has_value());
    const QStringList tags = clip->tagTitles();
    EXPECT_TRUE(tags.contains(QStringLiteral("garden"))) << tags.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(tags.contains(QStringLiteral("blue"))) << tags.join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(clip->clipEmbedding().has_value()) << "no CLIP model installed";
}

// The recogniser's engines (some 15 MB each) go once analyses have been quiet
// for a while, and the next analysis makes one again.
TEST_F(EndToEnd, TheRecognisersEnginesGoWhenAnalysesAreQuietAndComeBackForTheNext)
{
    ASSERT_TRUE(analyze(screenshot(QStringLiteral("first.png"), QStringLiteral("Monthly garden planner"))));
    EXPECT_EQ(tesseract.keptEngines(), 1);
    clock.advance(analysis::ClipAnalyzer::kOcrReleaseAfterIdleMs - 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(tesseract.keptEngines(), 1) << "kept while the quiet period lasts";
    clock.advance(1);
    EXPECT_TRUE(test::waitUntil([&] { return tesseract.keptEngines() == 0; }));

    store::Clip* next = screenshot(QStringLiteral("next.png"), QStringLiteral("Weekly reading list"));
    ASSERT_TRUE(analyze(next));
    EXPECT_EQ(reread(next)->ocrText(), QStringLiteral("Weekly reading list"));
    EXPECT_EQ(tesseract.keptEngines(), 1);
}
