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
        analyzer = std::make_unique<analysis::ClipAnalyzer>(std::move(s));
    }

    analysis::TesseractOcr tesseract;
    analysis::MediaStoreAnalysisMedia realMedia;
};

} // namespace

TEST_F(EndToEnd, AScreenshotWithTextEndsWithItsTextColoursAndTags)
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
        p.drawText(QRect(30, 30, 940, 90), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Monthly garden planner"));
    }
    ASSERT_TRUE(image.save(root.file(QStringLiteral("shot.png"))));
    store::Clip* clip = newClip(QStringLiteral("Screenshot 2026-12-17"), QStringLiteral("shot.png"));
    save();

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
