#include "AnalyzerFixture.h"
#include "analysis/AnalysisMedia.h"
#include "analysis/TagSuggestions.h"
#include "analysis/TesseractOcr.h"
#include "store/ClipModel.h"

#include <QLinearGradient>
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

    // A screenshot of several lines of text on white.
    store::Clip* textScreenshot(const QString& fileName, const QString& text)
    {
        QImage image(1400, 80 + 56 * int(text.count(QLatin1Char('\n')) + 1), QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter p(&image);
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(34);
            p.setFont(font);
            p.setPen(Qt::black);
            p.drawText(image.rect().adjusted(30, 30, -30, -30), Qt::AlignLeft | Qt::AlignTop, text);
        }
        EXPECT_TRUE(image.save(root.file(fileName)));
        store::Clip* clip = newClip(QStringLiteral("Screenshot"), fileName);
        save();
        return clip;
    }

    // A photo without text: a diagonal gradient between two colours.
    store::Clip* gradientPhoto(int i)
    {
        QImage image(240, 160, QImage::Format_RGB32);
        {
            QPainter p(&image);
            QLinearGradient gradient(0, 0, 240, 160);
            gradient.setColorAt(0, QColor::fromHsv((i * 37) % 360, 200, 230));
            gradient.setColorAt(1, QColor::fromHsv((i * 37 + 150) % 360, 160, 90));
            p.fillRect(image.rect(), gradient);
        }
        const QString name = QStringLiteral("photo-%1.jpg").arg(i);
        EXPECT_TRUE(image.save(root.file(name)));
        store::Clip* clip = newClip(QStringLiteral("IMG_%1").arg(1000 + i), name);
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

// A person's library: photos and three screenshots of text. The text lends
// only its nouns, in their dictionary forms: no function word, number,
// address, port, version, verb, adjective or adverb becomes a tag.
TEST_F(EndToEnd, ALibraryOfPhotosAndScreenshotsIsTaggedWithNounsOnly)
{
    QList<store::Clip*> clips;
    for (int i = 0; i < 40; ++i)
        clips.append(gradientPhoto(i));
    store::Clip* prose = textScreenshot(
        QStringLiteral("prose.png"),
        QStringLiteral("The children walked quickly along the quiet river while their parents\n"
                       "talked about the weather and the distant mountains on the horizon."));
    store::Clip* log = textScreenshot(
        QStringLiteral("log.png"),
        QStringLiteral("2025-03-14 08:12:01 INFO server listening on 127.0.0.1:8080\n"
                       "2025-03-14 08:12:05 WARN connection refused by upstream v2.4.1\n"
                       "2025-03-14 08:12:09 ERROR request timed out after 30 seconds"));
    store::Clip* recipe = textScreenshot(
        QStringLiteral("recipe.png"),
        QStringLiteral("Lemon cake: beat 3 eggs with 200 g of sugar, then add the juice\n"
                       "of 2 lemons and slowly fold in the flour with the apples."));
    clips << prose << log << recipe;
    for (store::Clip* clip : clips)
        ASSERT_TRUE(analyze(clip));

    const WordNetAnalyzer& dictionary = test::dictionary();
    QHash<store::Clip*, QStringList> tagsOf;
    for (store::Clip* clip : clips) {
        clip = reread(clip);
        const QStringList tags = clip->nonColorTagTitles();
        tagsOf.insert(clip, tags);
        for (const QString& tag : tags) {
            const std::string shown = tag.toStdString() + " of " + clip->title().value_or(QString()).toStdString();
            EXPECT_FALSE(WordNetAnalyzer::isFunctionWord(tag)) << shown;
            EXPECT_TRUE(analysis::isUsableTagWord(tag)) << "no number, address or short word: " << shown;
            EXPECT_TRUE(dictionary.isMostlyNoun(tag)) << "a noun: " << shown;
            EXPECT_EQ(dictionary.lemmaOf(tag), tag) << "in its dictionary form: " << shown;
        }
    }
    const auto hasTag = [&](store::Clip* clip, const char* tag) {
        return tagsOf.value(reread(clip)).contains(QLatin1String(tag));
    };
    const auto shown = [&](store::Clip* clip) { return tagsOf.value(reread(clip)).join(QLatin1Char(',')).toStdString(); };
    ASSERT_TRUE(reread(recipe)->ocrText().value_or(QString()).contains(QStringLiteral("lemons"))) << "recognised";
    for (const char* noun : {"egg", "lemon", "apple", "sugar"})
        EXPECT_TRUE(hasTag(recipe, noun)) << noun << " in " << shown(recipe);
    for (const char* noun : {"child", "river", "mountain"})
        EXPECT_TRUE(hasTag(prose, noun)) << noun << " in " << shown(prose);
    EXPECT_TRUE(hasTag(log, "server")) << shown(log);
    for (const char* word : {"the", "and", "on", "while", "quickly", "slowly", "quiet", "distant", "eggs", "lemons",
                             "8080", "127.0.0.1", "listening", "warn", "refused"})
        for (store::Clip* clip : {prose, log, recipe})
            EXPECT_FALSE(hasTag(clip, word)) << word << " in " << shown(clip);
}
