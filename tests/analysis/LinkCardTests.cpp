// Links saved through the ingest pipeline and analysed with the real media
// store and text recogniser: the link preview is the application's, only the
// network is left out (no name resolves) or stands in for a page's picture.
#include "AnalyzerFixture.h"
#include "analysis/AnalysisMedia.h"
#include "analysis/TesseractOcr.h"
#include "ingest/LinkImport.h"
#include "store/ClipModel.h"
#include "store/ClipOperations.h"
#include "store/LinkPreviewFile.h"
#include "web/LinkPreview.h"

#include <QBuffer>
#include <QLinearGradient>
#include <QPainter>
#include <QThreadPool>
#include <gtest/gtest.h>

using namespace kovi;

namespace {

// No name resolves: the computer is offline.
class OfflineResolver final : public web::HostResolver {
public:
    std::optional<std::vector<QHostAddress>> lookup(const QString&) const override { return std::nullopt; }
};

class LinkCards : public test::AnalyzerTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // Every picture the encoder sees shows a cat.
        clipModel.texts.insert(QStringLiteral("a photo of cat"), {1, 0, 0, 0});
        makeRealAnalyzer(realMedia, tesseract, &clipModel);

        environment.resolver = &offline;
        ingest::IngestServices services;
        // As the application's: a preview that is not a downloaded picture is the drawn card.
        services.fetchLinkPreview = [this](const QUrl& link) -> QFuture<ingest::LinkPreviewData> {
            if (pagePicture)
                return QtFuture::makeReadyFuture(ingest::LinkPreviewData{*pagePicture, QStringLiteral("jpg"),
                                                                         QStringLiteral("r/photography"), std::nullopt});
            return web::LinkPreview::fetch(link, webWorkers, environment).then([](const web::LinkPreview::Result& r) {
                return ingest::LinkPreviewData{r.imageData, r.ext, r.title, r.description,
                                               !r.usedOGImage && !r.imageData.isEmpty()};
            });
        };
        pipeline = std::make_unique<ingest::IngestPipeline>(
            controller->container(), root.path(), clock, *defaults, std::move(services),
            [this](const os::ObjectID& id, const QString&) { analyzer->analyzeNewClip(id); });
    }

    void TearDown() override
    {
        pipeline->drain();
        QCoreApplication::processEvents();
        pipeline.reset();
        webWorkers.waitForDone();
        analyzer.reset();
        StoreTest::TearDown();
    }

    // Saves the link as the Add Link sheet does and waits for its analysis.
    store::Clip* saveLink(const QString& address)
    {
        const QUuid id = QUuid::createUuid();
        const int before = progress.finished;
        const QFuture<ingest::ImportOutcome> outcome = ingest::importLink(QUrl(address), *pipeline, {id, {}});
        EXPECT_TRUE(test::waitUntil([&] { return outcome.isFinished(); }));
        EXPECT_EQ(outcome.result(), ingest::ImportOutcome::saved);
        EXPECT_TRUE(test::waitUntil([&] { return progress.finished > before; }));
        return store::fetchClip(id, ctx());
    }

    // A page's picture: an orange and purple photo as JPEG.
    static QByteArray photo()
    {
        QImage image(800, 420, QImage::Format_RGB32);
        {
            QPainter p(&image);
            QLinearGradient gradient(0, 0, 800, 420);
            gradient.setColorAt(0, QColor(240, 140, 30));
            gradient.setColorAt(1, QColor(110, 40, 150));
            p.fillRect(image.rect(), gradient);
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 85);
        return bytes;
    }

    OfflineResolver offline;
    web::FetchEnvironment environment;
    QThreadPool webWorkers;
    std::optional<QByteArray> pagePicture;
    std::unique_ptr<ingest::IngestPipeline> pipeline;
    analysis::TesseractOcr tesseract;
    analysis::MediaStoreAnalysisMedia realMedia;
};

} // namespace

// Offline, a saved link gets the card Kovi draws (its host and title on a
// colour of Kovi's choosing): the analysis takes no colour tag, palette,
// image label or text from it. Once the page gives its picture, the link
// saved again is analysed as any picture.
TEST_F(LinkCards, ALinkSavedOfflineLendsNothingOfItsCardAndAPictureOfThePageIsAnalysed)
{
    store::Clip* card = saveLink(QStringLiteral("https://old.reddit.com/r/photography/"));
    ASSERT_TRUE(card);
    EXPECT_TRUE(store::isDrawnLinkCard(*card)) << card->fileName().value_or(QString()).toStdString();
    EXPECT_EQ(card->taggedBy(), QStringLiteral("vision")) << "analysed";
    EXPECT_TRUE(card->previewData().has_value()) << "the card shows in the grid";
    EXPECT_TRUE(card->clipEmbedding().has_value());
    EXPECT_FALSE(card->paletteData().has_value()) << card->paletteData().value_or(QString()).toStdString();
    EXPECT_FALSE(card->ocrText().has_value());
    EXPECT_TRUE(card->tagTitles().isEmpty()) << "no colour, label or word: " << card->tagTitles().join(',').toStdString();

    pagePicture = photo();
    store::Clip* page = saveLink(QStringLiteral("https://old.reddit.com/r/photography/"));
    ASSERT_TRUE(page);
    EXPECT_FALSE(store::isDrawnLinkCard(*page));
    EXPECT_TRUE(page->paletteData().has_value());
    const QStringList tags = page->tagTitles();
    EXPECT_GT(tags.size(), page->nonColorTagTitles().size()) << "colour tags: " << tags.join(',').toStdString();
    EXPECT_TRUE(tags.contains(QStringLiteral("cat"))) << "an image label: " << tags.join(',').toStdString();
}
